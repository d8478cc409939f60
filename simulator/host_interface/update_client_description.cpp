// The update_client section: the update client's state, how an update
// ends, and faults by message name.
#include <algorithm>
#include <string>

#include "simulator/host_interface/host_interface_description.h"
#include "simulator/host_interface/sim_update_client.h"
#include "simulator/pci/sim_pci.h"

namespace sim::description {

namespace {

// Builds the simulated update client from the update_client section of a machine description.
// LoadUpdateClient checks the keys, installs the model and then fills three things through it: its
// State (identity, versions, partitions, restore point), its Session (how an update ends and which
// status words follow) and its reply faults. Keys left out mostly keep the model's own defaults,
// but some nested objects fall back to 0 instead. The PCI functions must already be described when
// the loader runs, because the session's status words are attached to one of them.
constexpr std::string_view kClientKeyList[] = {"max_length",
                                               "refused",
                                               "sku",
                                               "hw_sku",
                                               "vendor",
                                               "last_status",
                                               "last_reset_type",
                                               "version",
                                               "interfaces",
                                               "data_format",
                                               "platform_type",
                                               "oem_id",
                                               "partitions",
                                               "partition_count",
                                               "update_info",
                                               "restore_point",
                                               "update",
                                               "faults",
                                               "feature_state",
                                               "feature_capability",
                                               "bios_boot_state",
                                               "info_flags",
                                               "security_version",
                                               "ifr_recovery"};
constexpr ObjectKeys kClientKeys{"update_client", kClientKeyList};

constexpr std::string_view kPartitionKeyList[] = {"tag",           "version",           "installed_instance",
                                                  "installed_upv", "expected_instance", "expected_upv"};
// The brackets in the path stand for each entry of the list: LoadPartitions applies these keys to
// every element, not to the list itself.
constexpr ObjectKeys kPartitionKeys{"update_client.partitions[]", kPartitionKeyList};

constexpr std::string_view kRestorePointKeyList[] = {"size", "fill", "hex", "piece"};
constexpr ObjectKeys kRestorePointKeys{"update_client.restore_point", kRestorePointKeyList};

constexpr std::string_view kUpdateKeyList[] = {"end_status", "end_reset_type", "end_delay_ms",
                                               "progress",   "fwsts2",         "pci"};
constexpr ObjectKeys kUpdateKeys{"update_client.update", kUpdateKeyList};

// Joins the names a description uses to the message numbers the model works with. LoadFaults looks
// names up here and kMessageNames is derived from it, so one new row makes a message available in
// both places.
constexpr Named<uint32_t> kMessages[] = {{"GET_VERSION", UpdateClient::kGetVersion},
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
constexpr auto kMessageNames = NamesOf(kMessages);
constexpr ObjectKeys kFaultsKeys{"update_client.faults", kMessageNames};

constexpr std::string_view kFaultKeyList[] = {"no_reply", "type", "status", "length", "delay_ms", "skip", "times"};
constexpr ObjectKeys kFaultKeys{"update_client.faults.*", kFaultKeyList};

// Appends to whatever partitions the state already holds; it does not clear the list first. The
// order of the description is kept, and duplicate tags are not refused here.
void LoadPartitions(UpdateClient::State& state, const json& list, const std::string& where) {
    ForEachEntry(list, where, [&](const json& entry, const std::string& at, size_t) {
        OnlyKeys(entry, kPartitionKeys, at);
        if (!entry.contains("tag")) Malformed(at, "needs a \"tag\"");
        // Missing numbers count as 0. Errors are reported at the entry, not at the single key.
        auto field = [&](const char* key) { return static_cast<uint32_t>(Number(entry.value(key, json(0)), at)); };
        state.partitions.push_back(
            {.tag = TagValue(entry["tag"], at),
             .version = entry.contains("version") ? FirmwareVersionValue(entry["version"], at) : FirmwareVersion{},
             .installedInstance = field("installed_instance"),
             .installedUpv = field("installed_upv"),
             .expectedInstance = field("expected_instance"),
             .expectedUpv = field("expected_upv")});
    });
}

// Builds the image in layers: "size" bytes of "fill", then the "hex" bytes laid over the front.
// With size 4, fill 255 and hex "0102" the image is 01 02 FF FF. Without any of these keys the
// image becomes empty, since size defaults to 0.
void LoadRestorePoint(UpdateClient::State& state, const json& image, const std::string& at) {
    OnlyKeys(image, kRestorePointKeys, at);
    state.restorePoint.assign(Number(image.value("size", json(0)), at),
                              static_cast<uint8_t>(Number(image.value("fill", json(0)), at)));
    if (image.contains("hex")) {
        const auto bytes = HexBytes(image["hex"].get<std::string>(), at);
        // Hex text longer than "size" makes the image grow, so that the copy stays in bounds. With
        // size 1 and three hex bytes the image ends up 3 bytes long, and the zeros that resize
        // adds are all overwritten.
        if (state.restorePoint.size() < bytes.size()) state.restorePoint.resize(bytes.size());
        std::copy(bytes.begin(), bytes.end(), state.restorePoint.begin());
    }
    state.restorePointPiece = static_cast<uint32_t>(Number(image.value("piece", json(0)), at));
}

// After END the FWSTS2 of the function "pci" (default 0000:00:16.0, when
// described) reads the progress words in turn.
void LoadUpdate(Machine& machine, UpdateClient& model, const json& section, const std::string& where) {
    // Starts at the default address, so the status registers are driven even when the section has
    // no "update" object at all.
    std::optional<PciAddress> driven = kHostInterfacePciAddress;
    if (section.contains("update")) {
        const json& update = section["update"];
        const std::string at = where + ".update";
        OnlyKeys(update, kUpdateKeys, at);
        UpdateClient::Session& session = model.GetSession();
        // Unlike the plain state fields, these two are assigned whether or not their keys are
        // present: an "update" object without them sets both to 0.
        session.endStatus = static_cast<uint32_t>(Number(update.value("end_status", json(0)), at));
        session.endResetType = static_cast<uint32_t>(Number(update.value("end_reset_type", json(0)), at));
        // Three cases: no key keeps the session's default delay, null empties the optional, and a
        // number sets it in milliseconds.
        if (update.contains("end_delay_ms")) {
            session.endReplyDelayMs = update["end_delay_ms"].is_null()
                                          ? std::nullopt
                                          : std::optional<uint64_t>(Number(update["end_delay_ms"], at));
        }
        // Both keys fill the same list, and each one present clears it first. When a description
        // gives both, "fwsts2" therefore replaces "progress", because it comes second here.
        for (const char* key : {"progress", "fwsts2"}) {
            if (!update.contains(key)) continue;
            if (!update[key].is_array()) Malformed(at + "." + key, "expected an array");
            session.statusAfterEnd.clear();
            for (const json& v : update[key]) {
                const auto value = static_cast<uint32_t>(Number(v, at + "." + key));
                // A "progress" value is packed into a full register word together with the update
                // state, while an "fwsts2" value is taken as the whole word. The key is wrapped in
                // a string_view so that the text is compared and not the pointers.
                session.statusAfterEnd.push_back(
                    std::string_view(key) == "progress" ? Fwsts2Word(kFirmwareStateUpdate, value) : value);
            }
        }
        if (update.contains("pci")) {
            // A value that is not a string takes the same path as an address that does not parse:
            // both leave the optional empty and are refused on the next line.
            driven = update["pci"].is_string() ? PciAddress::FromText(update["pci"].get<std::string>()) : std::nullopt;
            if (!driven) Malformed(at + ".pci", "expected an address in the form 0000:00:16.0");
            // An address the description names itself must exist. The default one may be missing,
            // in which case the last line of this method quietly drives nothing.
            if (!FindPciFunction(machine, *driven)) Malformed(at + ".pci", "no such function in \"pci\"");
        }
    }
    // Dereferencing is valid because the optional starts filled, and the branch that may empty it
    // ends in Malformed, which this code relies on not to return.
    if (auto function = FindPciFunction(machine, *driven)) model.DriveStatusRegisters(function);
}

// Injects one fault for each message named in the object. The lambda's "type" parameter is the
// message the fault applies to, while the "type" key inside the entry goes into the fault itself.
void LoadFaults(UpdateClient& model, const json& faults, const std::string& where) {
    ForEachNamedEntry(faults, kMessages, "message", where,
                      [&](const json& entry, const std::string& at, uint32_t type) {
                          OnlyKeys(entry, kFaultKeys, at);
                          ReplyFault fault;
                          fault.noReply = entry.value("no_reply", false);
                          // Type, status, length and times are set only when given, so an absent
                          // key keeps the ReplyFault default and stays distinct from an explicit
                          // 0. Delay and skip have no such distinction: absent means 0.
                          if (entry.contains("type")) fault.type = static_cast<uint32_t>(Number(entry["type"], at));
                          if (entry.contains("status"))
                              fault.status = static_cast<uint32_t>(Number(entry["status"], at));
                          if (entry.contains("length")) fault.length = Number(entry["length"], at);
                          fault.delayMs = Number(entry.value("delay_ms", json(0)), at);
                          fault.skip = static_cast<unsigned>(Number(entry.value("skip", json(0)), at));
                          if (entry.contains("times")) fault.times = static_cast<unsigned>(Number(entry["times"], at));
                          model.InjectFault(type, std::move(fault));
                      });
}

void LoadUpdateClient(Context& context, const json& section) {
    const std::string where = "update_client";
    OnlyKeys(section, kClientKeys, where);
    // Runs after the key check, so a section with an unknown key is refused before any client is
    // installed. The whole section is passed on; "max_length" and "refused" are not read anywhere
    // else in this loader.
    auto model =
        InstallDescribedClient(context, section, where, UpdateClientId(), "update client", InstallUpdateClient);
    UpdateClient::State& state = model->GetState();
    // Overwrites a field only if its key is present, which keeps the model's default otherwise.
    // The key is added to the error location, so a bad "sku" is reported at update_client.sku.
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
    if (section.contains("version")) state.version = FirmwareVersionValue(section["version"], where + ".version");
    if (section.contains("interfaces")) state.interfaces = static_cast<uint16_t>(Number(section["interfaces"], where));
    if (section.contains("oem_id")) {
        const json& id = section["oem_id"];
        // Null and absence differ: null removes the OEM id from the state, while a missing key
        // leaves the model's default in place.
        if (id.is_null()) {
            state.oemId.reset();
        } else {
            const auto bytes = UuidValue(id);
            if (!bytes) Malformed(where + ".oem_id", "expected a UUID text or null");
            state.oemId = *bytes;
        }
    }
    if (section.contains("partitions")) LoadPartitions(state, section["partitions"], where + ".partitions");
    // Stored apart from the partition list and not compared with it, so a description can state a
    // count of 5 while listing two partitions.
    if (section.contains("partition_count")) {
        state.partitionCount = static_cast<uint32_t>(Number(section["partition_count"], where));
    }
    if (section.contains("restore_point")) LoadRestorePoint(state, section["restore_point"], where + ".restore_point");
    // Called without a check for "update", unlike its neighbours, because it also connects the
    // default PCI function when that key is absent.
    LoadUpdate(context.machine, *model, section, where);
    if (section.contains("faults")) LoadFaults(*model, section["faults"], where + ".faults");
}

// LoadUpdate looks up functions of the "pci" section, so that section has to be in place before
// this one is loaded.
constexpr std::string_view kNeeds[] = {"pci", "fw_status", "host_interface"};
constexpr const ObjectKeys* kObjects[] = {&kClientKeys, &kPartitionKeys, &kRestorePointKeys,
                                          &kUpdateKeys, &kFaultsKeys,    &kFaultKeys};

// A namespace-scope object whose constructor runs during static initialisation, so nothing here
// calls it by name. The key tables it points to are constexpr and thus ready by then, whatever the
// order of the source files.
const SectionRegistrar kSection({.key = "update_client",
                                 .order = 410,
                                 .load = LoadUpdateClient,
                                 .needs = kNeeds,
                                 .doc = "simulator/host_interface/README.md",
                                 .objects = kObjects});

}  // namespace

}  // namespace sim::description
