// The "host_interface" part of the gigabit controller: the management
// firmware as the host sees it. The RAM window 0x8800-0x8EFF (the cookie in
// its last 16 bytes at 0x8EF0), host-interface control 0x8F00 (bit 0
// enabled, bit 1 command pending, bit 2 status valid, bits 6-7 firmware
// reset request, bit 9 memory base enabled), the page select 0x8F40, the
// firmware reset status 0x1500 bit 18, FWSM (0x5B54) mode bits 1-3 and bit
// 15, the factory power state 0x5B30 bit 29 (management clock gated) and
// manageability control 0x5820 bits 0, 1, 17 and 30 (flex window busy).
// A scripted firmware answers each command (after a time, with or without
// status valid, or never) and a firmware reset request and image load.
// A device reset leaves all of it alone: the firmware runs apart from the MAC.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "simulator/adapters/gbe/sim_gbe_adapter.h"
#include "simulator/description_values.h"

namespace sim::gbe {

inline constexpr uint64_t kHostRam = 0x8800;
inline constexpr uint64_t kHostRamBytes = 1792;
inline constexpr uint64_t kHostCookie = 0x8EF0;
inline constexpr uint64_t kHostControl = 0x8F00;
inline constexpr uint64_t kHostPageSelect = 0x8F40;
inline constexpr uint64_t kHostFirmwareResetStatus = 0x1500;
inline constexpr uint64_t kHostFwsm = 0x5B54;
inline constexpr uint64_t kHostFactoryPowerState = 0x5B30;
inline constexpr uint64_t kHostManc = 0x5820;

inline constexpr uint32_t kHostEnabled = 1u << 0;
inline constexpr uint32_t kHostCommandPending = 1u << 1;
inline constexpr uint32_t kHostStatusValid = 1u << 2;
inline constexpr uint32_t kHostResetRequest = 1u << 6;
inline constexpr uint32_t kHostResetConfirm = 1u << 7;
inline constexpr uint32_t kHostMemoryBase = 1u << 9;
inline constexpr uint32_t kHostPageSelectOn = 1u << 16;
inline constexpr uint32_t kHostFirmwareResetDone = 1u << 18;
inline constexpr uint32_t kHostFwsmMode = 0x7u << 1;
inline constexpr uint32_t kHostFwsmReady = 1u << 15;
inline constexpr uint32_t kHostClockGated = 1u << 29;
inline constexpr uint32_t kHostMancOwn = (1u << 0) | (1u << 1) | (1u << 17);
inline constexpr uint32_t kHostFlexBusy = 1u << 30;
// The firmware mode in which an image may be written.
inline constexpr unsigned kFirmwareLoadMode = 4;
inline constexpr unsigned kFirmwarePageWords = 256;

// How the firmware answers one command.
struct HostCommandAnswer {
    // Virtual time from the command until bit 1 clears (0: the next read sees it clear).
    uint64_t afterNs = 0;
    // Words written over the command from 0x8800 as it completes.
    std::vector<uint32_t> reply;
    // Bit 1 clears without bit 2 (status valid).
    bool noStatus = false;
    // Bit 1 never clears.
    bool never = false;
};

// A timed step of a firmware load: after `afterNs`, or never.
struct HostStep {
    uint64_t afterNs = 0;
    bool never = false;
};

struct HostInterfaceSetup {
    bool enabled = true;
    bool memoryBase = true;
    unsigned mode = 0;
    bool clockGated = false;
    uint32_t manc = 0;
    // Bit 30 of 0x5820 shows for this many reads, or this long, from the start; or for ever.
    std::optional<unsigned> flexBusyPolls;
    std::optional<uint64_t> flexBusyNs;
    bool flexBusyForever = false;
    // The window's bytes from 0x8800 (the cookie included), zero past what is given.
    std::vector<uint8_t> ram;
    // Answered in turn, the last repeating; empty: each completes at the next read with status valid.
    std::vector<HostCommandAnswer> commands;
    // From the reset request until 0x1500 bit 18; from that until FWSM mode 4 with bit 15;
    // from the start request of a written image until bit 1 clears.
    HostStep resetAnswer;
    HostStep loadReady;
    HostStep start;
};

class HostInterfacePart : public Part {
public:
    HostInterfacePart(HostInterfaceSetup setup, uint64_t startNs);

    std::vector<Field> Fields() const override;
    uint32_t ReadField(uint64_t reg, uint64_t nowNs) override;
    void WriteField(uint64_t reg, uint32_t value, uint32_t lanes, uint64_t nowNs) override;

    // The words written to page `page` of the image since the reset request (up to the highest written).
    std::vector<uint32_t> PageWords(unsigned page) const;
    // The RAM window's dword `index` (0 at 0x8800).
    uint32_t RamWord(size_t index) const { return ram_.at(index); }

private:
    enum class Load { kNone, kRequested, kAnswered, kReady, kStarting };
    struct Page {
        std::array<uint32_t, kFirmwarePageWords> words{};
        unsigned count = 0;
    };

    void Advance(uint64_t nowNs);
    bool Due(const HostStep& step, uint64_t sinceNs, uint64_t nowNs) const;
    void Control(uint32_t value, uint32_t lanes, uint64_t nowNs);
    void StartCommand(uint64_t nowNs);
    void StartFirmware(uint64_t nowNs);
    bool FlexBusy(uint64_t nowNs);

    HostInterfaceSetup setup_;
    uint64_t startNs_;
    std::vector<uint32_t> ram_;
    uint32_t control_ = 0;
    uint32_t pageSelect_ = 0;
    uint32_t manc_ = 0;
    unsigned mode_ = 0;
    unsigned mancReads_ = 0;
    // The command in flight: its answer and when it was started.
    std::optional<HostCommandAnswer> pending_;
    uint64_t pendingSinceNs_ = 0;
    size_t nextCommand_ = 0;
    // The highest RAM dword written since the last command, plus one.
    size_t commandWords_ = 0;
    Load load_ = Load::kNone;
    uint64_t loadSinceNs_ = 0;
    std::map<unsigned, Page> pages_;
    std::vector<unsigned> pageOrder_;
};

// The description objects of the "host_interface" option, for the documentation check.
std::span<const description::ObjectKeys* const> HostInterfaceObjects();
// The part from the "host_interface" option.
std::shared_ptr<Part> LoadHostInterface(const description::json& options, const std::string& where);

}  // namespace sim::gbe
