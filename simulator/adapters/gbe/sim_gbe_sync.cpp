/*
 * Answers two registers for the gigabit controller: the shared owner register, which it hands to
 * an OwnerRegister, and the configuration-done bits, which it works out from the clock at each
 * read. No event sets a done bit; a read compares the time since cycleStartNs_ with the port's
 * delay, and a device reset merely moves that start. LoadSync turns the description into a
 * SyncSetup and starts both registers at the current machine's time.
 */
#include "simulator/adapters/gbe/sim_gbe_sync.h"

#include <string_view>
#include <utility>

#include "simulator/adapters/gbe/sim_gbe_duration.h"
#include "simulator/sim_machine.h"

namespace sim::gbe {

namespace {

// Four bits from bit 18, one for each port; it has to match ConfigDoneBit and kConfigDonePorts, or
// the part would claim other bits than it answers.
constexpr uint32_t kConfigDoneMask = 0xFu << 18;

}  // namespace

SyncPart::SyncPart(SyncSetup setup, uint64_t startNs)
    : setup_(std::move(setup)),
      owners_(kSwFwSyncSoftware, setup_.software, setup_.firmware, startNs),
      cycleStartNs_(startNs) {}

std::vector<Part::Field> SyncPart::Fields() const {
    return {{kSwFwSync, kSwFwSyncSoftware | kSwFwSyncFirmware}, {kMngEepromControl, kConfigDoneMask}};
}

uint32_t SyncPart::ConfigDoneBits(uint64_t nowNs) const {
    uint32_t bits = 0;
    for (unsigned port = 0; port < kConfigDonePorts; ++port) {
        const auto& after = setup_.configDoneNs[port];
        // A delay of 0 is met at once, and nullopt never. With a delay of 3000000 ns the bit is
        // still clear 2999999 ns after the start and set one nanosecond later.
        if (after && nowNs - cycleStartNs_ >= *after) bits |= ConfigDoneBit(port);
    }
    return bits;
}

uint32_t SyncPart::ReadField(uint64_t reg, uint64_t nowNs) {
    if (reg == kSwFwSync) return owners_.Read(nowNs);
    // Fields claims two registers, so a register other than SW_FW_SYNC is the EEPROM control
    // register.
    return ConfigDoneBits(nowNs);
}

void SyncPart::WriteField(uint64_t reg, uint32_t value, uint32_t lanes, uint64_t) {
    // Drops writes to the configuration-done bits, which follow time alone.
    if (reg != kSwFwSync) return;
    owners_.Write(value, lanes);
}

void SyncPart::DeviceReset(uint64_t nowNs) {
    // owners_ is left alone, so software bits and firmware spans carry on through the reset.
    cycleStartNs_ = nowNs;
}

namespace {

using description::json;
using description::Malformed;
using description::NumberAtMost;
using description::ObjectKeys;

constexpr std::string_view kSyncKeyList[] = {"software", "firmware", "config_done"};
constexpr ObjectKeys kSyncKeys{"gbe.sync", kSyncKeyList};
constexpr ObjectKeys kFirmwareKeys{"gbe.sync.firmware[]", adapter::kFirmwareHoldKeyList};
constexpr std::string_view kConfigDoneKeyList[] = {"port", "after_us", "never"};
constexpr ObjectKeys kConfigDoneKeys{"gbe.sync.config_done[]", kConfigDoneKeyList};
constexpr const ObjectKeys* kObjectList[] = {&kSyncKeys, &kFirmwareKeys, &kConfigDoneKeys};

// Fills in one port. `named` is shared by the entries of one list, so a repeated port is refused
// instead of the later entry winning.
void LoadConfigDone(const json& entry, SyncSetup& setup, std::array<bool, kConfigDonePorts>& named,
                    const std::string& where) {
    description::OnlyKeys(entry, kConfigDoneKeys, where);
    if (!entry.contains("port")) Malformed(where, "needs \"port\"");
    // The limit of kConfigDonePorts - 1 keeps `port` within both arrays indexed below.
    const auto port = static_cast<unsigned>(NumberAtMost(entry["port"], kConfigDonePorts - 1, where + ".port"));
    if (named[port]) Malformed(where + ".port", "port " + std::to_string(port) + " named twice");
    named[port] = true;
    const bool never = description::Flag(entry, "never", false, where);
    if (never && entry.contains("after_us")) Malformed(where, "\"after_us\" and \"never\" exclude each other");
    // An entry with neither key, or with "never" false, keeps the default delay of 0: the port is
    // done from the start.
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
        setup.firmware =
            adapter::LoadFirmwareHolds(options["firmware"], kSwFwSyncFirmware, kFirmwareKeys, where + ".firmware");
    }
    if (options.contains("config_done")) {
        std::array<bool, kConfigDonePorts> named{};
        description::ForEachEntry(
            options["config_done"], where + ".config_done",
            [&](const json& entry, const std::string& at, size_t) { LoadConfigDone(entry, setup, named, at); });
    }
    // The start time is read here, so firmware spans and done delays run from the moment the part
    // is loaded.
    return std::make_shared<SyncPart>(std::move(setup), Current().Clock().MonotonicNs());
}

}  // namespace sim::gbe
