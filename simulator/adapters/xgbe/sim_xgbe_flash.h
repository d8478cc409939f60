// The "flash" option of the 10-gigabit controller: the shared flash part (parts/sim_flash_part.h) with FLA at
// 0x1001C (the pins, request and grant, erase and busy, secure mode and both size codes); its bit-31 erase empties
// the chip only while FLOP (0x1013C) bits 15:8 hold one of the chip's chip-erase opcodes; in secure mode only the
// flash software interface (0x15F48-0x15F50, whose front end past the shadow RAM is sim_xgbe_eeprom.h's) reaches
// the chip; the authentication register 0x15F54, each start recorded with the module id of bits 15:0. The window
// shows the chip's bytes from the register window's end of the memory BAR (or from offset 0 of a BAR of its own),
// a write programming them while EEC bits 5:4 read 10b.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "simulator/adapters/parts/sim_controller_core.h"
#include "simulator/adapters/parts/sim_flash_part.h"
#include "simulator/description_values.h"

namespace sim::xgbe {

inline constexpr uint64_t kFla = 0x1001C;
inline constexpr uint64_t kFlop = 0x1013C;
inline constexpr uint64_t kFlashAuthentication = 0x15F54;
inline constexpr uint64_t kFlashMaxBytes = 0x1000000;

// The objects of the "flash" option, for the model's list.
extern const description::ObjectKeys kFlashKeys;
extern const description::ObjectKeys kFlashFlswKeys;
extern const description::ObjectKeys kFlashAuthenticationKeys;

// The part and its window from the "flash" option, added to `controller`: flash byte n at offset `windowBase` + n
// of the flash window's path. Its "bar" key the caller binds.
void AddFlash(adapter::Controller& controller, const description::json& options, uint64_t windowBase,
              const std::string& where);

}  // namespace sim::xgbe
