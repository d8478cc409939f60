// Messages and format texts shared by both programs (commonStrings).
#pragma once

#include <cstdint>
#include <span>

inline constexpr uint32_t COMMON_STRING_COUNT = 115;

extern const char* const* commonStrings;

// Row `index` of commonStrings; index 115 (or beyond) gives "".
const char* GetCommonString(uint32_t index);

std::span<const char* const> CommonStringTable();
