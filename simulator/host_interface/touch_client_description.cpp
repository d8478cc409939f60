// The touch_client section: the touch information record and the fault on
// its reply.
#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "common/little_endian.h"
#include "simulator/host_interface/host_interface_description.h"
#include "simulator/host_interface/sim_touch_client.h"

namespace sim::description {

namespace {

// Turns the touch_client section of a machine description into an installed touch client with
// chosen record bytes and an optional reply fault. The registrar at the end names LoadTouchClient
// as the section's loader; that checks the keys, installs the model, then writes straight into the
// model's record, raw bytes first and single fields after. A new key has to enter its key table as
// well as the loader, because OnlyKeys checks the section against that table.
constexpr std::string_view kClientKeyList[] = {"max_length", "refused", "hex", "record", "fault"};
constexpr ObjectKeys kClientKeys{"touch_client", kClientKeyList};

struct RecordField {
    size_t offset;
    size_t width;  // 1, 2 or 4 bytes
};

constexpr Named<RecordField> kRecordFields[] = {
    {"status", {TouchClient::kStatusOffset, 4}},
    {"vendor", {TouchClient::kVendorOffset, 2}},
    {"device", {TouchClient::kDeviceOffset, 2}},
    {"hw_revision", {TouchClient::kHwRevisionOffset, 4}},
    {"fw_revision", {TouchClient::kFwRevisionOffset, 4}},
    {"frame_size", {TouchClient::kFrameSizeOffset, 4}},
    {"feedback_size", {TouchClient::kFeedbackSizeOffset, 4}},
    {"sensor_mode", {TouchClient::kSensorModeOffset, 4}},
    {"max_points", {TouchClient::kMaxPointsOffset, 1}},
    {"spi_frequency", {TouchClient::kSpiFrequencyOffset, 1}},
    {"spi_io_mode", {TouchClient::kSpiIoModeOffset, 1}},
};
// Derived from kRecordFields, so the names listed for the section and the fields SetField can
// write stay the same set.
constexpr auto kRecordKeyList = NamesOf(kRecordFields);
constexpr ObjectKeys kRecordKeys{"touch_client.record", kRecordKeyList};

constexpr std::string_view kFaultKeyList[] = {"no_reply", "length", "delay_ms"};
constexpr ObjectKeys kFaultKeys{"touch_client.fault", kFaultKeyList};

void SetField(std::span<uint8_t> record, const RecordField& field, const json& value, const std::string& where) {
    const uint64_t number = Number(value, where);
    // Shifting out the field's own bits leaves something only when the number is too large: for
    // width 1, 255 >> 8 is 0 and passes, while 256 >> 8 is 1 and is refused. This has to precede
    // the narrowing casts, which would silently drop the high bits.
    if (number >> (8 * field.width) != 0)
        Malformed(where, "expected at most " + std::to_string(field.width) + " bytes");
    switch (field.width) {
        case 1:
            record[field.offset] = static_cast<uint8_t>(number);
            break;
        case 2:
            le::Write16(record, field.offset, static_cast<uint16_t>(number));
            break;
        default:
            le::Write32(record, field.offset, static_cast<uint32_t>(number));
    }
}

void LoadTouchClient(Context& context, const json& section) {
    const std::string where = "touch_client";
    OnlyKeys(section, kClientKeys, where);
    auto model = InstallDescribedClient(context, section, where, TouchClientId(), "touch client", InstallTouchClient);
    auto& record = model->Record();
    if (section.contains("hex")) {
        if (!section["hex"].is_string()) Malformed(where + ".hex", "expected a hex text");
        const std::vector<uint8_t> bytes = HexBytes(section["hex"].get<std::string>(), where + ".hex");
        // The copy below has no bound of its own, so this check must come first. Shorter text is
        // accepted and leaves the tail of the record as it was.
        if (bytes.size() > record.size()) Malformed(where + ".hex", "longer than the 48-byte record");
        std::copy(bytes.begin(), bytes.end(), record.begin());
    }
    // Named fields are written after the hex bytes, so they win where both cover the same offset.
    if (section.contains("record")) {
        ForEachNamedEntry(section["record"], kRecordFields, "field", where + ".record",
                          [&](const json& value, const std::string& at, const RecordField& field) {
                              SetField(record, field, value, at);
                          });
    }
    // Presence alone counts: an empty fault object still injects a fault, with noReply false, no
    // delay and the length TouchReplyFault starts with.
    if (section.contains("fault")) {
        const json& entry = section["fault"];
        OnlyKeys(entry, kFaultKeys, where + ".fault");
        TouchReplyFault fault;
        fault.noReply = Flag(entry, "no_reply", false, where + ".fault");
        if (entry.contains("length")) fault.length = Number(entry["length"], where + ".fault.length");
        fault.delayMs = Number(entry.value("delay_ms", json(0)), where + ".fault.delay_ms");
        model->InjectFault(fault);
    }
}

constexpr std::string_view kNeeds[] = {"host_interface"};
constexpr const ObjectKeys* kObjects[] = {&kClientKeys, &kRecordKeys, &kFaultKeys};

const SectionRegistrar kSection({.key = "touch_client",
                                 .order = 470,
                                 .load = LoadTouchClient,
                                 .needs = kNeeds,
                                 .doc = "simulator/host_interface/README.md",
                                 .objects = kObjects});

}  // namespace

}  // namespace sim::description
