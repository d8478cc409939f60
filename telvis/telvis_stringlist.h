// The information tool's own message table (telvisStrings).
#pragma once

#include <cstdint>
#include <span>

inline constexpr uint32_t TELVIS_STRING_COUNT = 129;

extern const char* const* telvisStrings;

// Row `index`; index 129 (or beyond) gives "".
const char* GetTelvisString(uint32_t index);

std::span<const char* const> TelvisStringTable();
