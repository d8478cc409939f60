// The "eeprom" option of the 10-gigabit controller: the shared EEPROM engine
// (parts/sim_eeprom_engine.h, SPI) at EEC 0x10010, EERD 0x10014 and EEWR
// 0x10018, its idle engines reading done, recorded as "xgbe_eeprom_*"; and
// the flash software interface (FLSWCTL 0x15F48, FLSWDATA 0x15F4C, FLSWCNT
// 0x15F50), the shared interface model with the shadow RAM in front of it:
// bursts at byte addresses below twice the EEPROM's words are those words,
// low byte at the even address, each data word busy a set time or never
// done; protected words store nothing and leave bits 30 and 29 set until the
// next command. Other commands and addresses reach the "flash" part's chip
// (sim_xgbe_flash.h) through its interface; without one they set the error
// bit.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "simulator/adapters/parts/sim_controller_core.h"
#include "simulator/adapters/parts/sim_eeprom_engine.h"
#include "simulator/adapters/parts/sim_serial_flash_part.h"
#include "simulator/description_values.h"

namespace sim::xgbe {

inline constexpr uint64_t kEec = 0x10010;
inline constexpr uint64_t kEewr = 0x10018;
inline constexpr uint64_t kFlswControl = 0x15F48;
inline constexpr uint64_t kFlswData = 0x15F4C;
inline constexpr uint64_t kFlswCounter = 0x15F50;

inline constexpr adapter::EepromEngineLayout kEepromLayout{
    .control = kEec, .read = 0x10014, .write = kEewr, .records = "xgbe_eeprom", .idleDone = true};

struct ShadowFlswSetup {
    uint64_t wordNs = 10'000;
    bool neverDone = false;
    std::set<uint32_t> protectedWords;
};

// The flash software interface with the EEPROM's words (none without an EEPROM) in front of its chip.
class ShadowFlswPart : public adapter::Part {
public:
    ShadowFlswPart(std::shared_ptr<adapter::EepromEngine> eeprom, ShadowFlswSetup setup);

    std::vector<Field> Fields() const override;
    uint32_t ReadField(uint64_t reg, uint64_t nowNs) override;
    void WriteField(uint64_t reg, uint32_t value, uint32_t lanes, uint64_t nowNs) override;
    // Takes the chip of the "flash" part.
    void Joined(Part& other) override;

private:
    uint32_t ReadShadow(uint64_t reg, uint64_t nowNs);
    void WriteShadowData(uint32_t value, uint64_t nowNs);
    uint64_t ShadowBytes() const { return eeprom_ != nullptr ? eeprom_->Words().size() * 2 : 0; }

    std::shared_ptr<adapter::EepromEngine> eeprom_;
    ShadowFlswSetup setup_;
    // No chip: every command past the shadow RAM fails.
    FlswRegisters noChip_;
    PartRegisters* chip_ = &noChip_;
    // The registers as last written, for writes of fewer bytes.
    uint32_t written_[3] = {};
    uint32_t counter_ = 0;
    // The last command reached the shadow RAM: its command bits, burst, next byte, bytes left and state.
    bool shadow_ = false;
    uint32_t command_ = 0;
    bool writing_ = false;
    uint64_t address_ = 0;
    uint32_t left_ = 0;
    bool failed_ = false;
    bool protected_ = false;
    bool neverDone_ = false;
    uint64_t busyUntilNs_ = 0;
};

// The objects of the "eeprom" option, for the model's list.
extern const description::ObjectKeys kEepromKeys;
extern const description::ObjectKeys kEepromGrantKeys;
extern const description::ObjectKeys kEepromEerdKeys;
extern const description::ObjectKeys kEepromEewrKeys;
extern const description::ObjectKeys kEepromFailingWritesKeys;
extern const description::ObjectKeys kEepromFlswKeys;

// The engine and the interface from the "eeprom" option, added to `controller`.
void AddEeprom(adapter::Controller& controller, const description::json& options, const std::string& where);
// The interface alone, for a flash without an EEPROM.
void AddFlsw(adapter::Controller& controller);

}  // namespace sim::xgbe
