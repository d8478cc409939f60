// The smbios section: the SMBIOS image, structure by structure in table
// order, and where a reader finds its entry point.
#include <stdexcept>
#include <string>

#include "simulator/description_sections.h"
#include "simulator/description_values.h"
#include "simulator/smbios/sim_smbios.h"

namespace sim::description {

namespace {

// LoadSmbios hands these keys to OnlyKeys before it reads any value, and the registrar gets the
// same object through kObjects. A new key therefore has to be added here as well as read below.
constexpr std::string_view kSectionKeyList[] = {"locator", "entry_point", "table_address", "announced_length",
                                                "structures"};
constexpr ObjectKeys kSectionKeys{"smbios", kSectionKeyList};

// The structures by kind: each kind's keys, "kind" included.
constexpr std::string_view kBiosInformationKeyList[] = {"kind", "vendor", "version", "date", "formatted_length"};
constexpr ObjectKeys kBiosInformationKeys{"bios_information", kBiosInformationKeyList};
constexpr std::string_view kMakerExtensionKeyList[] = {"kind", "version", "signature"};
constexpr ObjectKeys kMakerExtensionKeys{"maker_extension", kMakerExtensionKeyList};
constexpr std::string_view kGroupKeyList[] = {"kind", "name", "item_type", "item_handle"};
constexpr ObjectKeys kGroupKeys{"group", kGroupKeyList};
constexpr std::string_view kStatusRecordsKeyList[] = {"kind", "type", "records", "count"};
constexpr ObjectKeys kStatusRecordsKeys{"status_records", kStatusRecordsKeyList};
constexpr std::string_view kRecordKeyList[] = {"name", "registers"};
constexpr ObjectKeys kRecordKeys{"status_records.records[]", kRecordKeyList};
constexpr std::string_view kEndKeyList[] = {"kind"};
constexpr ObjectKeys kEndKeys{"end", kEndKeyList};
constexpr std::string_view kStructureKeyList[] = {"kind", "type", "hex", "strings", "formatted_length"};
constexpr ObjectKeys kStructureKeys{"structure", kStructureKeyList};
constexpr std::string_view kRawKeyList[] = {"kind", "hex"};
constexpr ObjectKeys kRawKeys{"raw", kRawKeyList};

// The names a description may use for each locator. The message in LoadSmbios spells them out
// again, so the two must change together.
constexpr Named<SmbiosLocator> kLocators[] = {{"scan", SmbiosLocator::kLegacyScan},
                                              {"sysfs_systab", SmbiosLocator::kSysfsSystab},
                                              {"proc_systab", SmbiosLocator::kProcSystab}};

// Turns the "records" list into status records in list order. A missing list gives no records, a
// missing name an empty string, and registers that are not given stay 0: [1, 2] becomes {1, 2, 0,
// 0, 0, 0}.
std::vector<SmbiosStatusRecord> StatusRecordsValue(const json& entry, const std::string& at) {
    std::vector<SmbiosStatusRecord> records;
    const json list = entry.value("records", json::array());
    ForEachEntry(list, at + ".records", [&](const json& item, const std::string& in, size_t) {
        OnlyKeys(item, kRecordKeys, in);
        SmbiosStatusRecord record{.name = item.value("name", std::string())};
        const json registers = item.value("registers", json::array());
        // Must come before the copy below, which indexes a fixed array of six by the position in
        // the list.
        if (!registers.is_array() || registers.size() > record.registers.size()) {
            Malformed(in, "\"registers\" is a list of at most six");
        }
        for (size_t k = 0; k < registers.size(); ++k)
            record.registers[k] = static_cast<uint32_t>(Number(registers[k], in));
        records.push_back(std::move(record));
    });
    return records;
}

// Appends one entry of "structures" to the image, choosing the builder call by its "kind". A
// missing or non-string kind is read as an empty string, so it ends in the last branch with the
// message that lists the valid kinds.
void AddStructure(SmbiosImage& image, const json& entry, const std::string& at) {
    const std::string kind = entry.is_object() && entry.contains("kind") && entry["kind"].is_string()
                                 ? entry["kind"].get<std::string>()
                                 : std::string();
    // Checks the range before narrowing: 0x118 is refused, where a bare cast would quietly make it
    // 0x18.
    auto byte = [&](const char* key, uint64_t fallback) {
        const uint64_t value = Number(entry.value(key, json(fallback)), at);
        if (value > 0xFF) Malformed(at, std::string("\"") + key + "\" is a byte");
        return static_cast<uint8_t>(value);
    };
    // Keeps an absent key apart from a given 0. Absent, the image works the value out itself;
    // given, even 0 replaces it. The fallback passed to byte is never used, as the key is known to
    // be there.
    auto optionalByte = [&](const char* key) {
        return entry.contains(key) ? std::optional<uint8_t>(byte(key, 0)) : std::nullopt;
    };
    if (kind == "bios_information") {
        OnlyKeys(entry, kBiosInformationKeys, at);
        image.BiosInformation(entry.value("vendor", std::string()), entry.value("version", std::string()),
                              entry.value("date", std::string()), byte("formatted_length", 0x18));
    } else if (kind == "maker_extension") {
        OnlyKeys(entry, kMakerExtensionKeys, at);
        image.MakerExtension(
            entry.contains("version") ? VersionValue(entry["version"], at + ".version") : std::array<uint16_t, 4>{},
            entry.value("signature", std::string("tUlk")));
    } else if (kind == "group") {
        OnlyKeys(entry, kGroupKeys, at);
        const uint64_t handle = Number(entry.value("item_handle", json(0)), at);
        // Without this check 0x10000 would be cut down to handle 0.
        if (handle > 0xFFFF) Malformed(at, "\"item_handle\" is 16 bits");
        image.Group(entry.value("name", std::string("$YRO")), byte("item_type", 0), static_cast<uint16_t>(handle));
    } else if (kind == "status_records") {
        OnlyKeys(entry, kStatusRecordsKeys, at);
        // Asked for explicitly, because the fallback of 0 below would otherwise turn the entry
        // into a BIOS information structure.
        if (!entry.contains("type")) Malformed(at, "needs a \"type\"");
        const std::vector<SmbiosStatusRecord> records = StatusRecordsValue(entry, at);
        image.StatusRecords(byte("type", 0), records, optionalByte("count"));
    } else if (kind == "end") {
        OnlyKeys(entry, kEndKeys, at);
        image.End();
    } else if (kind == "structure") {
        OnlyKeys(entry, kStructureKeys, at);
        if (!entry.contains("type")) Malformed(at, "needs a \"type\"");
        // "hex" holds only the bytes after the 4-byte header, which Add makes: four bytes of hex
        // give a formatted length of 8, unless "formatted_length" says otherwise.
        image.Add(byte("type", 0), HexBytes(entry.value("hex", std::string()), at), TextList(entry, "strings", at),
                  optionalByte("formatted_length"));
    } else if (kind == "raw") {
        OnlyKeys(entry, kRawKeys, at);
        // No header is made here, so the hex has to bring its own header and string set if it is
        // to form a structure.
        image.AddRaw(HexBytes(entry.value("hex", std::string()), at));
    } else {
        Malformed(at,
                  "\"kind\" is \"bios_information\", \"maker_extension\", \"group\", \"status_records\", "
                  "\"end\", \"structure\" or \"raw\"");
    }
}

// Reads a number that may be at most `limit`, the limit included: with 0xFFFF, 65535 passes and
// 65536 is malformed. The key must be present; LoadSmbios checks that before each call.
uint64_t Bounded(const json& section, const char* key, uint64_t limit, const char* beyond) {
    const std::string where = std::string("smbios.") + key;
    const uint64_t value = Number(section[key], where);
    if (value > limit) Malformed(where, beyond);
    return value;
}

// Reads the placement first, then the structures, and installs the image only once every check has
// passed. The order matters: the search base depends on the locator and entry point, and the
// overlap check needs the finished table's size. Keys left out keep the defaults of
// SmbiosPlacement.
void LoadSmbios(Context& context, const json& section) {
    const std::string where = "smbios";
    OnlyKeys(section, kSectionKeys, where);
    SmbiosPlacement placement;
    const SmbiosLocator* locator = FindNamed(kLocators, section.value("locator", std::string("scan")));
    if (locator == nullptr) Malformed(where + ".locator", "is \"scan\", \"sysfs_systab\" or \"proc_systab\"");
    placement.locator = *locator;
    if (section.contains("entry_point"))
        placement.entryPoint = Bounded(section, "entry_point", UINT32_MAX, "beyond 32 bits");
    if (section.contains("table_address")) {
        placement.tableAddress = static_cast<uint32_t>(Bounded(section, "table_address", UINT32_MAX, "beyond 32 bits"));
    }
    if (section.contains("announced_length")) {
        placement.announcedLength =
            static_cast<uint16_t>(Bounded(section, "announced_length", 0xFFFF, "beyond 16 bits"));
    }
    // The entry point's region reaches to the end of the 64 KB the reader
    // copies from its search base, so it must start within them.
    const uint64_t searchBase =
        placement.locator == SmbiosLocator::kLegacyScan ? kSmbiosLegacyBase : placement.entryPoint;
    // For the scan, 0xFFFE1 is the last address that fits, since 0xFFFE1 + 0x1F = 0x100000. With a
    // system-table file the search base is the entry point itself, so this never fails.
    if (placement.entryPoint < searchBase ||
        placement.entryPoint + kSmbiosEntryPointLength > searchBase + kSmbiosLegacyLength) {
        Malformed(where + ".entry_point", "the scan finds an entry point only from 0xF0000 to 0xFFFFF");
    }
    SmbiosImage image;
    if (section.contains("structures")) {
        ForEachEntry(section["structures"], where + ".structures",
                     [&](const json& entry, const std::string& at, size_t) {
                         // A std::logic_error raised while the entry is added,
                         // std::invalid_argument among them, is reported with the entry's place in
                         // the description.
                         try {
                             AddStructure(image, entry, at);
                         } catch (const std::logic_error& error) {
                             Malformed(at, error.what());
                         }
                     });
    }
    // A table partly inside the entry point's region would be split over
    // two regions, which no real memory is.
    const uint64_t regionBase = placement.entryPoint - placement.entryPoint % 4096;
    const uint64_t regionEnd = searchBase + kSmbiosLegacyLength;
    // Widened to 64 bits before the addition, so a table near the top of the 32-bit range does not
    // wrap round to a low end address.
    const uint64_t tableEnd = uint64_t{placement.tableAddress} + image.Table().size();
    // Both ranges exclude their end. With the region 0xF0000 to 0x100000, a 0x20-byte table at
    // 0xEFFF0 ends at 0xF0010 and is refused, while one at 0x100000 only touches the region and
    // passes. An empty table is never refused.
    const bool overlaps = placement.tableAddress < regionEnd && tableEnd > regionBase;
    const bool inside = placement.tableAddress >= regionBase && tableEnd <= regionEnd;
    if (overlaps && !inside) Malformed(where + ".table_address", "the table straddles the entry point's region");
    InstallSmbios(context.machine, image, placement);
}

// The same key objects that the loaders check against, so the registered list and the accepted
// keys cannot differ; an object for a new kind must be added here too.
constexpr const ObjectKeys* kObjects[] = {&kSectionKeys, &kBiosInformationKeys, &kMakerExtensionKeys,
                                          &kGroupKeys,   &kStatusRecordsKeys,   &kRecordKeys,
                                          &kEndKeys,     &kStructureKeys,       &kRawKeys};

// The image takes its own regions of memory, and adds /dev/mem only when
// the files do not hold it.
constexpr std::string_view kNeeds[] = {"files", "memory"};

// Nothing here calls LoadSmbios directly; it is reached through this object, which is constructed
// during static initialisation. The arrays it refers to have static storage and so outlive it.
const SectionRegistrar kSection({.key = "smbios",
                                 .order = 300,
                                 .load = LoadSmbios,
                                 .needs = kNeeds,
                                 .doc = "simulator/smbios/README.md",
                                 .objects = kObjects});

}  // namespace

}  // namespace sim::description
