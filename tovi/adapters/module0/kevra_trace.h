// The shared code's debug lines: entry traces and messages, each under its own category.
#pragma once

#include "tovi/src/tovicodes.h"

inline constexpr UINT32 KEVRA_TRACE_MASK = TOVI_DEBUG_FUNCTION_ENTRY;  // 0x10000
inline constexpr UINT32 KEVRA_ERROR_MASK = TOVI_DEBUG_HARDWARE_LAYER;  // 0x40

inline void KevraTraceEntry(const char* routine) {
    ToviMaskedDebugPrint(KEVRA_TRACE_MASK, "Entering %s\n", routine);
}

// A message whose format takes the printing routine's name as its only argument.
inline void KevraReport(const char* format, const char* routine) {
    ToviMaskedDebugPrint(KEVRA_ERROR_MASK, format, routine);
}
