// Parts an adapter model may own beside its register file: an EEPROM with
// the identification LED, a parallel flash behind a memory BAR of its own, a
// serial flash with its pins and software interface, a one-time-programmable
// area with its lock bits.
// A part is built from a key of the "adapters" entry; a model reaches it
// through front ends, each answering some registers of the model's block in
// place of the register file, so a model chooses where a part's registers
// lie and a new front end joins without changing the model's access code.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "simulator/description_values.h"
#include "simulator/pci/sim_pci.h"
#include "simulator/sim_machine.h"

namespace sim {

class EepromPart;
class ParallelFlashPart;
class SerialFlash;
class OtpPart;

// Registers of a model's block that a part answers. Offsets are 4-aligned;
// a write hands over the whole register, as the model holds it after the
// access (the bytes the access did not cover as last written).
class PartRegisters {
public:
    virtual ~PartRegisters() = default;
    virtual std::vector<uint64_t> Offsets() const = 0;
    virtual uint32_t Read(uint64_t offset) = 0;
    virtual void Write(uint64_t offset, uint32_t value) = 0;
};

// The serial flash's software interface (sim_serial_flash_part.h).
struct FlswTimings {
    uint64_t wordNs = 10'000;        // one data word of a write burst (or a single write)
    uint64_t sectorNs = 50'000'000;  // one 4-KB sector
    // The device erase takes the chip's own chip-erase time.
};

struct FlswFaults {
    bool rejectCommands = false;  // bit 28 never reads 1; nothing runs
    bool neverDone = false;       // the state stays busy
};

// The parts one adapter owns; null where it has none.
struct AdapterParts {
    std::shared_ptr<EepromPart> eeprom;
    std::shared_ptr<ParallelFlashPart> parallelFlash;
    std::shared_ptr<SerialFlash> serialFlash;
    std::shared_ptr<OtpPart> otp;
    // The serial flash's software interface: its timings and faults.
    FlswTimings flswTimings;
    FlswFaults flswFaults;

    // Parts the model reaches through its registers (the parallel flash has a BAR of its own).
    bool NeedRegisters() const { return eeprom != nullptr || serialFlash != nullptr || otp != nullptr; }
};

// A model that reaches parts through registers of its block.
class PartOwner {
public:
    virtual ~PartOwner() = default;
    // Attaches the front ends of `parts` at the model's own registers.
    virtual void ConnectParts(const AdapterParts& parts) = 0;
};

// Hands `parts` to `block`'s model. Throws std::invalid_argument when parts
// need registers and the model is no PartOwner.
void ConnectParts(RegisterBlock& block, const AdapterParts& parts);

namespace description {

// The objects of the adapters[] keys "eeprom", "parallel_flash", "serial_flash" and "otp".
extern const ObjectKeys kEepromPartKeys;
extern const ObjectKeys kParallelFlashPartKeys;
extern const ObjectKeys kParallelTimingKeys;
extern const ObjectKeys kSerialFlashPartKeys;
extern const ObjectKeys kSerialTimingKeys;
extern const ObjectKeys kSoftwareInterfaceKeys;
extern const ObjectKeys kOtpPartKeys;

// Builds the parts `entry` names for `function` and binds those with a BAR
// of their own; `claimBar` is called with each such BAR first (it throws for
// one already bound). Errors throw through Malformed, naming `where`.
AdapterParts LoadAdapterParts(PciFunction& function, const json& entry, const std::string& where,
                              const std::function<void(unsigned bar)>& claimBar);

}  // namespace description

}  // namespace sim
