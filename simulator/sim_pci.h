// The simulated machine's PCI functions: each one a configuration space of
// 256 or 4096 bytes, published as the sysfs file
// "/sys/bus/pci/devices/DDDD:BB:DD.F/config".
//
// A read of the file sees the stored bytes, except where a dword has a read
// behaviour: a script of values (one per read, the last repeating) or a
// function of the stored value. A read advances a script when it covers the
// dword's last byte, so a read split by short reads sees one value whole.
// As sysfs does, a reader without root privilege (uid 0 at open) sees only
// the first 64 bytes, and only root may open the file for writing.
//
// Writes store bytes and are recorded as "pci_config_write" events (subject:
// the address text; value: the offset; data: the bytes).
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "simulator/sim_machine.h"

namespace sim {

struct PciAddress {
    uint16_t segment = 0;
    uint8_t bus = 0;
    uint8_t device = 0;
    uint8_t function = 0;

    // "0000:00:16.0"
    std::string Text() const;
    // "/sys/bus/pci/devices/0000:00:16.0/config"
    std::string ConfigPath() const;
    // From "DDDD:BB:DD.F" (hex; device below 32, function below 8), or nullopt.
    static std::optional<PciAddress> FromText(std::string_view text);

    friend auto operator<=>(const PciAddress&, const PciAddress&) = default;
};

class PciFunction {
public:
    static constexpr size_t kStandardConfigSize = 256;
    static constexpr size_t kExtendedConfigSize = 4096;
    // What an unprivileged reader of the sysfs file sees.
    static constexpr size_t kUnprivilegedConfigSize = 64;

    // The value a read of a dword sees, from the stored value.
    using DwordReader = std::function<uint32_t(uint32_t stored)>;

    // The configuration space zero-filled but for the identifiers; the size
    // is 256 or 4096 (anything else throws std::invalid_argument).
    PciFunction(PciAddress address, uint16_t vendorId, uint16_t deviceId, size_t configSize = kStandardConfigSize);

    const PciAddress& Address() const { return address_; }
    size_t ConfigSize() const { return config_.size(); }
    uint16_t VendorId() const { return static_cast<uint16_t>(Dword(0)); }
    uint16_t DeviceId() const { return static_cast<uint16_t>(Dword(0) >> 16); }

    // The stored bytes (what a read sees where no behaviour is set).
    std::span<uint8_t> Config() { return config_; }
    // Stored values, little-endian; offsets must lie within the space.
    uint32_t Dword(uint32_t offset) const;
    void SetDword(uint32_t offset, uint32_t value);
    void SetWord(uint32_t offset, uint16_t value);
    void SetByte(uint32_t offset, uint8_t value);

    // Reads of the dword at `offset` (4-byte aligned) see `values` in turn,
    // the last one repeating; an empty list removes the script.
    void ScriptDword(uint32_t offset, std::vector<uint32_t> values);
    // Reads of the dword see what `reader` answers for the stored value.
    void SetDwordReader(uint32_t offset, DwordReader reader);
    // Back to the stored value.
    void ClearDwordBehaviour(uint32_t offset);
    // Reads that covered the dword's last byte.
    unsigned DwordReads(uint32_t offset) const;

    // Faults of the sysfs file: opens or reads fail with this errno while it
    // is not 0; a read returns at most `limit` bytes.
    void FailOpen(int error) { openError_ = error; }
    void FailRead(int error) { readError_ = error; }
    void LimitRead(std::optional<size_t> limit) { readLimit_ = limit; }
    int OpenError() const { return openError_; }

    // One read or write of the file at `offset`: the byte count, or -errno.
    ssize_t ReadConfig(off_t offset, std::span<uint8_t> buffer, bool privileged);
    ssize_t WriteConfig(off_t offset, std::span<const uint8_t> data);

private:
    struct Behaviour {
        std::vector<uint32_t> script;
        DwordReader reader;
        size_t next = 0;
        unsigned reads = 0;
    };

    uint32_t Visible(uint32_t dwordOffset, Behaviour& behaviour) const;

    PciAddress address_;
    std::vector<uint8_t> config_;
    std::map<uint32_t, Behaviour> behaviours_;
    int openError_ = 0;
    int readError_ = 0;
    std::optional<size_t> readLimit_;
};

// Installs `function`'s sysfs configuration file in `machine` (replacing a
// function at the same address) and returns it.
std::shared_ptr<PciFunction> InstallPciFunction(Machine& machine, std::shared_ptr<PciFunction> function);
std::shared_ptr<PciFunction> InstallPciFunction(Machine& machine, PciAddress address, uint16_t vendorId,
                                                uint16_t deviceId,
                                                size_t configSize = PciFunction::kStandardConfigSize);
// The function installed at `address`, or null.
std::shared_ptr<PciFunction> FindPciFunction(const Machine& machine, PciAddress address);

// ---- the host-interface device's function and its status registers ----------
inline constexpr PciAddress kHostInterfacePciAddress{.segment = 0, .bus = 0, .device = 22, .function = 0};
inline constexpr uint32_t kFwsts1Offset = 0x40;  // power source in bits 29:28
inline constexpr uint32_t kFwsts2Offset = 0x48;  // state in bits 31:28, progress in 22:16
inline constexpr uint32_t kFwstsOffsets[6] = {0x40, 0x48, 0x60, 0x64, 0x68, 0x6C};

inline constexpr uint32_t kFirmwareStateUpdate = 7;
inline constexpr uint32_t kProgressEndPending = 127;

// FWSTS2 with the state and progress fields set in `other`.
constexpr uint32_t Fwsts2Word(uint32_t state, uint32_t progress, uint32_t other = 0) {
    return (other & ~(0xFu << 28 | 0x7Fu << 16)) | (state & 0xF) << 28 | (progress & 0x7F) << 16;
}
// FWSTS1 with the power source (1 AC, 2 DC) set in `other`.
constexpr uint32_t Fwsts1Word(uint32_t powerSource, uint32_t other = 0) {
    return (other & ~(0x3u << 28)) | (powerSource & 0x3) << 28;
}

// The host-interface function 0000:00:16.0 with the maker's vendor
// identifier and `deviceId`.
std::shared_ptr<PciFunction> InstallHostInterfaceFunction(Machine& machine, uint16_t deviceId);

}  // namespace sim
