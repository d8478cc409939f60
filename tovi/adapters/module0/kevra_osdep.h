// Register access of the shared code: every register read and write of subsystem 6 goes through these.
#pragma once

#include "tovi/adapters/module0/kevra_hw.h"

inline constexpr UINT32 KEVRA_STATUS = 0x0008;

// Defined in kevra_mac.cpp for now; they reach the adapter through the core's MAC register access.
UINT32 kevra_read_reg(kevra_hw* hw, UINT32 reg);
void kevra_write_reg(kevra_hw* hw, UINT32 reg, UINT32 value);
// A STATUS read whose value is dropped: makes earlier writes reach the device.
void kevra_write_flush(kevra_hw* hw);
