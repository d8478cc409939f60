// The "eeprom" part of the gigabit controller: the shared EEPROM engine
// (parts/sim_eeprom_engine.h), SPI or Microwire, on the EECD (0x0010) pins,
// with the read register EERD (0x0014) and the write register EEWR
// (0x102C); recorded as "gbe_eeprom_*".
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "simulator/adapters/gbe/sim_gbe_adapter.h"
#include "simulator/adapters/parts/sim_eeprom_engine.h"
#include "simulator/description_values.h"

namespace sim::gbe {

inline constexpr uint64_t kEecd = 0x0010;
inline constexpr uint64_t kEerd = 0x0014;
inline constexpr uint64_t kEewr = 0x102C;
using adapter::kEeDone;
using adapter::kEeStart;

inline constexpr adapter::EepromEngineLayout kEepromLayout{
    .control = kEecd, .read = kEerd, .write = kEewr, .records = "gbe_eeprom", .idleDone = false};

// The gigabit model's name for the engine, as its parts and its users find it.
using EepromPart = adapter::EepromEngine;

// The description objects of the "eeprom" option, for the documentation check.
std::span<const description::ObjectKeys* const> EepromObjects();
// The part from the "eeprom" option.
std::shared_ptr<Part> LoadEeprom(const description::json& options, const std::string& where);

}  // namespace sim::gbe
