// The hardware layer's register access: through the adapter's table, so that every path (memory, ports,
// configuration window) serves it; a flush is a discarded read of the status register.
#pragma once

#include "tovi/adapters/module3/tanvo_hw.h"
#include "tovi/adapters/module3/tanvo_trace.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/devicegen_i_registers.h"

namespace tanvo_registers {

inline constexpr UINT32 kStatus = 0x8;

// 0 when the read fails.
inline UINT32 Read(tanvo_hw* hw, UINT32 reg) {
    return _ToviReadMacReg(hw->back, reg);
}
inline void Write(tanvo_hw* hw, UINT32 reg, UINT32 value) {
    (void)ToviWriteMacRegister32(hw->back, reg, value);
}
inline void Flush(tanvo_hw* hw) {
    (void)Read(hw, kStatus);
}
template <typename... Args>
void Message(const char* format, Args... args) {
    ToviMaskedDebugPrint(TANVO_ERROR_MASK, format, args...);
}

}  // namespace tanvo_registers
