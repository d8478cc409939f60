// The "vth" part of the gigabit controller: the VTH/VQT family's own registers.
// - STATUS (0x00008) bit 9, LAN init done: set a time after the start and after each device reset; bit 10, PHY
//   reset asserted: set a time after a CTRL write with bit 31. A write with the bit clear clears it once set.
// - CTRL (0x00000 and its alias 0x00004) bit 24 is claimed only to hear every write of CTRL's top byte; it reads
//   as last written (0 after a device reset).
// - The function's configuration: the revision (0x08), the maximum snoop and no-snoop latencies (0xA8, 0xAA).
// - The packet buffer allocation (0x01000).
// - FEXTNVM6 (0x00010) on the clock-request devices 0x7A64 and 0x7A65, where that offset is not EECD.
// - Receive addresses low/high at 0x05400 + 8n (n <= 15) and 0x05460 + 8n (n >= 16), some locked by firmware
//   (writes ignored, by entry or by FWSM bits 7-9), and the receive-address CRC registers 0x05F50 + 4n.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "simulator/adapters/gbe/sim_gbe_adapter.h"
#include "simulator/description_values.h"

namespace sim::gbe {

inline constexpr uint32_t kStatusLanInitDone = 1u << 9;
inline constexpr uint32_t kStatusPhyResetAsserted = 1u << 10;
inline constexpr uint32_t kCtrlPhyHardwareReset = 1u << 31;
inline constexpr uint32_t kCtrlTopByteWitness = 1u << 24;
inline constexpr uint64_t kFextnvm6 = 0x00010;
inline constexpr uint64_t kPacketBufferAllocation = 0x01000;
inline constexpr uint64_t kReceiveAddressLow = 0x05400;
inline constexpr uint64_t kReceiveAddressHighLow = 0x05460;  // entry n >= 16 at this + 8n
inline constexpr uint64_t kReceiveAddressCrc = 0x05F50;
inline constexpr uint64_t kVthFwsm = 0x05B54;
inline constexpr unsigned kFwsmLockShift = 7;
inline constexpr uint32_t kFwsmLockCount = 0x7u << kFwsmLockShift;
inline constexpr unsigned kMostReceiveAddresses = 32;
inline constexpr uint16_t kClockRequestDevices[] = {0x7A64, 0x7A65};
inline constexpr uint32_t kPciRevisionOffset = 0x08;
inline constexpr uint32_t kPciMaxSnoopLatencyOffset = 0xA8;
inline constexpr uint32_t kPciMaxNoSnoopLatencyOffset = 0xAA;
// The defaults: LAN init done 1 ms after a reset, the PHY reset 1 ms.
inline constexpr uint64_t kDefaultLanInitNs = 1'000'000;
inline constexpr uint64_t kDefaultPhyResetNs = 1'000'000;

// The offset of receive address `entry`'s low register (its high register 4 above).
uint64_t ReceiveAddressOffset(unsigned entry);

struct VthReceiveAddresses {
    unsigned entries = 16;
    // Low and high register values from the start (and each device reset), by entry.
    std::map<unsigned, std::pair<uint32_t, uint32_t>> addresses;
    // Entries firmware holds: software writes leave them.
    std::set<unsigned> locked;
    // FWSM bits 7-9: 1 locks every entry from 1 on, n >= 2 every entry above n, 0 none.
    std::optional<unsigned> lockCount;
};

struct VthSetup {
    // Where the options were, for a refusal found when the part meets its function.
    std::string where;
    // Unset: never.
    std::optional<uint64_t> lanInitNs = kDefaultLanInitNs;
    std::optional<uint64_t> phyResetNs = kDefaultPhyResetNs;
    std::optional<uint8_t> revision;
    std::optional<uint16_t> maxSnoopLatency;
    std::optional<uint16_t> maxNoSnoopLatency;
    std::optional<uint32_t> packetBuffer;
    std::optional<uint32_t> fextnvm6;
    std::optional<VthReceiveAddresses> receiveAddresses;
};

class VthPart : public Part {
public:
    explicit VthPart(VthSetup setup);

    // Also meets the function (its device identifier, its configuration words): the controller asks once, when
    // it adds the part.
    std::vector<Field> Fields() const override;
    uint32_t ReadField(uint64_t reg, uint64_t nowNs) override;
    void WriteField(uint64_t reg, uint32_t value, uint32_t lanes, uint64_t nowNs) override;
    void DeviceReset(uint64_t nowNs) override;

    bool ClockRequest() const { return clockRequest_; }

private:
    // The entry whose low (false) or high (true) register `reg` is.
    std::optional<std::pair<unsigned, bool>> EntryAt(uint64_t reg) const;
    bool Locked(unsigned entry) const;
    void MeetFunction() const;
    void Restore();

    VthSetup setup_;
    mutable bool met_ = false;
    mutable bool clockRequest_ = false;
    std::optional<uint64_t> lanInitFromNs_;
    bool lanInitCleared_ = false;
    std::optional<uint64_t> phyResetFromNs_;
    bool phyResetCleared_ = false;
    bool ctrlWitness_ = false;
    uint32_t packetBuffer_ = 0;
    uint32_t fextnvm6_ = 0;
    std::vector<std::pair<uint32_t, uint32_t>> addresses_;
    std::vector<uint32_t> crcs_;
};

// The description objects of the "vth" option, for the documentation check.
std::span<const description::ObjectKeys* const> VthObjects();
// The part from the "vth" option.
std::shared_ptr<Part> LoadVth(const description::json& options, const std::string& where);

}  // namespace sim::gbe
