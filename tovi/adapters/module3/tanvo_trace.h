// The hardware layer's debug lines: entry traces and messages, each under its own category.
#pragma once

#include "tovi/src/tovicodes.h"

inline constexpr UINT32 TANVO_TRACE_MASK = TOVI_DEBUG_FUNCTION_ENTRY;  // 0x10000
inline constexpr UINT32 TANVO_ERROR_MASK = TOVI_DEBUG_HARDWARE_LAYER;  // 0x40

inline void TanvoTraceEntry(const char* routine) {
    ToviMaskedDebugPrint(TANVO_TRACE_MASK, "Entering %s\n", routine);
}
