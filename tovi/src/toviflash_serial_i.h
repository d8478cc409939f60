// Framing shared by the serial flash access and the chip identification.
#pragma once

#include "common/zelm_types.h"
#include "tovi/src/device_i_adapter.h"
#include "tovi/src/toviflash.h"

namespace toviflash_serial {

// The module's optional functions that switch the pins to the bit-banged mode and back.
void EnableInterface(TOVI_ADAPTER_STRUCTURE& Adapter);
void DisableInterface(TOVI_ADAPTER_STRUCTURE& Adapter);
// The low 24 bits, most significant first.
void ClockOutAddress(TOVI_ADAPTER_HANDLE Handle, UINT64 Address);
// After a command the first answer bit is already on SO; later bytes take eight clocks each.
UINT8 ClockInFirstByte(TOVI_ADAPTER_HANDLE Handle);
UINT8 ClockInNextByte(TOVI_ADAPTER_HANDLE Handle);
// Chip select low, the opcode, chip select high.
void SendOpcodeFrame(TOVI_ADAPTER_HANDLE Handle, UINT8 Opcode);

}  // namespace toviflash_serial
