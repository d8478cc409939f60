// The "firmware" part of the gigabit controller: what the management firmware answers besides its host interface.
// - The manageability circuit breaker of the VTH/VQT family: address 0x5B64, read data 0x5B68, write data 0x5B6C
//   and control 0x5B60 (bits 0-1 the command, 1 read and 3 write; bit 2 done). A command clears bit 2; after a
//   set number of control reads (or never) the access is carried out on the register file's store and bit 2 sets.
// - The manufacturing (ULT) data, 0x5B7C low and 0x5B80 high, read only.
// - Optionally the firmware-valid bit, FWSM (0x5B54) bit 15, read only.
// Each access carried out is recorded as "gbe_circuit_breaker". A device reset clears the circuit breaker's
// registers and drops a command under way; the ULT data and the valid bit stay.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "simulator/adapters/gbe/sim_gbe_adapter.h"
#include "simulator/description_values.h"

namespace sim::gbe {

inline constexpr uint64_t kFirmwareStatus = 0x5B54;
inline constexpr uint64_t kCircuitBreakerControl = 0x5B60;
inline constexpr uint64_t kCircuitBreakerAddress = 0x5B64;
inline constexpr uint64_t kCircuitBreakerReadData = 0x5B68;
inline constexpr uint64_t kCircuitBreakerWriteData = 0x5B6C;
inline constexpr uint64_t kUltLow = 0x5B7C;
inline constexpr uint64_t kUltHigh = 0x5B80;

inline constexpr uint32_t kCircuitBreakerCommand = 0x3;
inline constexpr uint32_t kCircuitBreakerRead = 1;
inline constexpr uint32_t kCircuitBreakerWrite = 3;
inline constexpr uint32_t kCircuitBreakerDone = 1u << 2;
inline constexpr uint32_t kFirmwareValid = 1u << 15;

struct FirmwareSetup {
    // Control reads after a command that still see bit 2 clear; nullopt: it never sets.
    std::optional<unsigned> doneAfterReads = 0;
    uint64_t ult = 0;
    // FWSM bit 15 answered by the part; nullopt: left to the store and the other parts.
    std::optional<bool> valid;
    std::string where;
};

class FirmwarePart : public Part {
public:
    explicit FirmwarePart(FirmwareSetup setup);

    std::vector<Field> Fields() const override;
    uint32_t ReadField(uint64_t reg, uint64_t nowNs) override;
    void WriteField(uint64_t reg, uint32_t value, uint32_t lanes, uint64_t nowNs) override;
    void DeviceReset(uint64_t nowNs) override;
    // Refuses another part's bits in its registers.
    void Joined(Part& other) override;

    // The circuit breaker's accesses carried out so far.
    unsigned Accesses() const { return accesses_; }

private:
    void CarryOut(uint64_t nowNs);
    Controller* Owner();

    FirmwareSetup setup_;
    uint32_t control_ = 0;
    uint32_t address_ = 0;
    uint32_t readData_ = 0;
    uint32_t writeData_ = 0;
    bool pending_ = false;
    unsigned readsLeft_ = 0;
    unsigned accesses_ = 0;
    Controller* owner_ = nullptr;
};

// The description objects of the "firmware" option, for the documentation check.
std::span<const description::ObjectKeys* const> FirmwareObjects();
// The part from the "firmware" option.
std::shared_ptr<Part> LoadFirmware(const description::json& options, const std::string& where);

}  // namespace sim::gbe
