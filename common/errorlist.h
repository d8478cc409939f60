// Tool status codes and their texts. A tool status is a u32: 0 is success,
// any other value indexes errorStrings.
#pragma once

#include <cstdint>
#include <span>

// The codes the framework itself returns.
inline constexpr uint32_t STATUS_SUCCESS = 0;
inline constexpr uint32_t STATUS_FAILURE = 2;  // also the text of an unknown code
inline constexpr uint32_t STATUS_NULL_ARGUMENT = 3;
inline constexpr uint32_t STATUS_CWD_PATH = 11;
inline constexpr uint32_t STATUS_CWD_PERMISSION = 12;
inline constexpr uint32_t STATUS_FILE_OPEN = 13;
inline constexpr uint32_t STATUS_FILE_SEEK = 14;
inline constexpr uint32_t STATUS_FILE_WRITE = 15;
inline constexpr uint32_t STATUS_VOBI_CONNECT = 21;
inline constexpr uint32_t STATUS_VOBI_SEND = 28;
inline constexpr uint32_t STATUS_VOBI_TIMEOUT = 31;
inline constexpr uint32_t STATUS_VOBI_NO_DEVICE = 39;
inline constexpr uint32_t STATUS_NO_MESSAGE = 41;
inline constexpr uint32_t STATUS_ZERO_SIZE = 49;
inline constexpr uint32_t STATUS_COMPOSE_LIST_EMPTY = 50;
inline constexpr uint32_t STATUS_COMPOSE_EMPTY = 51;
inline constexpr uint32_t STATUS_MEMCPY_FAILED = 52;
inline constexpr uint32_t STATUS_STRCPY_FAILED = 53;
inline constexpr uint32_t STATUS_STRCAT_FAILED = 54;
inline constexpr uint32_t STATUS_CONSOLE_PRINT = 56;
inline constexpr uint32_t STATUS_NOT_SUPPORTED = 63;
inline constexpr uint32_t STATUS_POWER_PERMISSION = 68;

inline constexpr uint32_t ERROR_STRING_COUNT = 565;

// The process-wide table itself (565 rows), for callers that index it.
extern const char* const* errorStrings;

// The text of `code`; a code beyond the table gives row 2.
const char* GetErrorString(uint32_t code);

// The whole table, for checks of its rows.
std::span<const char* const> ErrorStringTable();
