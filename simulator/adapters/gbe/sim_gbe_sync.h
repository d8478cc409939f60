// The "sync" part of the gigabit controller. SW_FW_SYNC (0x5B5C), the
// adapters' shared owner register, holds the owners of the resources the
// ports and the management firmware share: bits 0-15 the software's, as
// written; bits 16-31 the firmware's, set and cleared at virtual times from
// the start (or held for ever), whatever is written. The driver takes SWSM (the "semaphores" part) around it; FWSM's
// firmware mode is the "host_interface" part's. The configuration-done bits
// 18-21 of the management EEPROM control register (0x1010), one per port,
// set a time after the start and after each device reset, or never.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "simulator/adapters/gbe/sim_gbe_adapter.h"
#include "simulator/adapters/parts/sim_owner_register.h"
#include "simulator/description_values.h"

namespace sim::gbe {

inline constexpr uint64_t kSwFwSync = 0x5B5C;
inline constexpr uint32_t kSwFwSyncSoftware = 0x0000FFFF;
inline constexpr uint32_t kSwFwSyncFirmware = 0xFFFF0000;
inline constexpr uint64_t kMngEepromControl = 0x1010;
inline constexpr unsigned kConfigDonePorts = 4;
inline constexpr uint32_t ConfigDoneBit(unsigned port) {
    return 1u << (18 + port);
}

using adapter::FirmwareHold;

struct SyncSetup {
    // Bits 0-15 at the start.
    uint32_t software = 0;
    std::vector<FirmwareHold> firmware;
    // Per port: the time from the start and each device reset until its bit sets; nullopt: never.
    std::array<std::optional<uint64_t>, kConfigDonePorts> configDoneNs{0, 0, 0, 0};
};

class SyncPart : public Part {
public:
    SyncPart(SyncSetup setup, uint64_t startNs);

    std::vector<Field> Fields() const override;
    uint32_t ReadField(uint64_t reg, uint64_t nowNs) override;
    void WriteField(uint64_t reg, uint32_t value, uint32_t lanes, uint64_t nowNs) override;
    // Restarts the configuration cycle; the owners stay, one port's reset does not free another's resources.
    void DeviceReset(uint64_t nowNs) override;

private:
    uint32_t ConfigDoneBits(uint64_t nowNs) const;

    SyncSetup setup_;
    adapter::OwnerRegister owners_;
    uint64_t cycleStartNs_;
};

// The description objects of the "sync" option, for the documentation check.
std::span<const description::ObjectKeys* const> SyncObjects();
// The part from the "sync" option.
std::shared_ptr<Part> LoadSync(const description::json& options, const std::string& where);

}  // namespace sim::gbe
