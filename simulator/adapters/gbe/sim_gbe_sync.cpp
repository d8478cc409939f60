#include "simulator/adapters/gbe/sim_gbe_sync.h"

#include <string_view>
#include <utility>

#include "simulator/adapters/gbe/sim_gbe_duration.h"
#include "simulator/sim_machine.h"

namespace sim::gbe {

namespace {

constexpr uint32_t kConfigDoneMask = 0xFu << 18;

}  // namespace

SyncPart::SyncPart(SyncSetup setup, uint64_t startNs)
    : setup_(std::move(setup)), startNs_(startNs), cycleStartNs_(startNs), software_(setup_.software) {}

std::vector<Part::Field> SyncPart::Fields() const {
    return {{kSwFwSync, kSwFwSyncSoftware | kSwFwSyncFirmware}, {kMngEepromControl, kConfigDoneMask}};
}

uint32_t SyncPart::FirmwareBits(uint64_t nowNs) const {
    const uint64_t elapsed = nowNs - startNs_;
    uint32_t bits = 0;
    for (const FirmwareHold& hold : setup_.firmware) {
        if (elapsed >= hold.fromNs && (!hold.untilNs || elapsed < *hold.untilNs)) bits |= hold.bits;
    }
    return bits;
}

uint32_t SyncPart::ConfigDoneBits(uint64_t nowNs) const {
    uint32_t bits = 0;
    for (unsigned port = 0; port < kConfigDonePorts; ++port) {
        const auto& after = setup_.configDoneNs[port];
        if (after && nowNs - cycleStartNs_ >= *after) bits |= ConfigDoneBit(port);
    }
    return bits;
}

uint32_t SyncPart::ReadField(uint64_t reg, uint64_t nowNs) {
    if (reg == kSwFwSync) return software_ | FirmwareBits(nowNs);
    return ConfigDoneBits(nowNs);
}

void SyncPart::WriteField(uint64_t reg, uint32_t value, uint32_t lanes, uint64_t) {
    if (reg != kSwFwSync) return;
    const uint32_t written = lanes & kSwFwSyncSoftware;
    software_ = (software_ & ~written) | (value & written);
}

void SyncPart::DeviceReset(uint64_t nowNs) {
    cycleStartNs_ = nowNs;
}

namespace {

using description::json;
using description::Malformed;
using description::NumberAtMost;
using description::ObjectKeys;

constexpr std::string_view kSyncKeyList[] = {"software", "firmware", "config_done"};
constexpr ObjectKeys kSyncKeys{"gbe.sync", kSyncKeyList};
constexpr std::string_view kFirmwareKeyList[] = {"bits", "from_us", "until_us", "forever"};
constexpr ObjectKeys kFirmwareKeys{"gbe.sync.firmware[]", kFirmwareKeyList};
constexpr std::string_view kConfigDoneKeyList[] = {"port", "after_us", "never"};
constexpr ObjectKeys kConfigDoneKeys{"gbe.sync.config_done[]", kConfigDoneKeyList};
constexpr const ObjectKeys* kObjectList[] = {&kSyncKeys, &kFirmwareKeys, &kConfigDoneKeys};

FirmwareHold LoadHold(const json& entry, const std::string& where) {
    description::OnlyKeys(entry, kFirmwareKeys, where);
    if (!entry.contains("bits")) Malformed(where, "needs \"bits\"");
    FirmwareHold hold{.bits = static_cast<uint32_t>(NumberAtMost(entry["bits"], 0xFFFFFFFF, where + ".bits"))};
    if (hold.bits == 0 || (hold.bits & ~kSwFwSyncFirmware) != 0) {
        Malformed(where + ".bits", "firmware bits lie within 0xFFFF0000 and are not 0");
    }
    if (entry.contains("from_us")) hold.fromNs = DurationNs(entry, "from_us", where);
    const bool forever = description::Flag(entry, "forever", false, where);
    if (forever == entry.contains("until_us")) Malformed(where, "needs one of \"until_us\" and \"forever\"");
    if (!forever) {
        hold.untilNs = DurationNs(entry, "until_us", where);
        if (*hold.untilNs <= hold.fromNs) Malformed(where + ".until_us", "after \"from_us\"");
    }
    return hold;
}

void LoadConfigDone(const json& entry, SyncSetup& setup, std::array<bool, kConfigDonePorts>& named,
                    const std::string& where) {
    description::OnlyKeys(entry, kConfigDoneKeys, where);
    if (!entry.contains("port")) Malformed(where, "needs \"port\"");
    const auto port = static_cast<unsigned>(NumberAtMost(entry["port"], kConfigDonePorts - 1, where + ".port"));
    if (named[port]) Malformed(where + ".port", "port " + std::to_string(port) + " named twice");
    named[port] = true;
    const bool never = description::Flag(entry, "never", false, where);
    if (never && entry.contains("after_us")) Malformed(where, "\"after_us\" and \"never\" exclude each other");
    if (never) {
        setup.configDoneNs[port].reset();
    } else if (entry.contains("after_us")) {
        setup.configDoneNs[port] = DurationNs(entry, "after_us", where);
    }
}

}  // namespace

std::span<const description::ObjectKeys* const> SyncObjects() {
    return kObjectList;
}

std::shared_ptr<Part> LoadSync(const json& options, const std::string& where) {
    description::OnlyKeys(options, kSyncKeys, where);
    SyncSetup setup;
    if (options.contains("software")) {
        setup.software =
            static_cast<uint32_t>(NumberAtMost(options["software"], kSwFwSyncSoftware, where + ".software"));
    }
    if (options.contains("firmware")) {
        description::ForEachEntry(
            options["firmware"], where + ".firmware",
            [&](const json& entry, const std::string& at, size_t) { setup.firmware.push_back(LoadHold(entry, at)); });
    }
    if (options.contains("config_done")) {
        std::array<bool, kConfigDonePorts> named{};
        description::ForEachEntry(
            options["config_done"], where + ".config_done",
            [&](const json& entry, const std::string& at, size_t) { LoadConfigDone(entry, setup, named, at); });
    }
    return std::make_shared<SyncPart>(std::move(setup), Current().Clock().MonotonicNs());
}

}  // namespace sim::gbe
