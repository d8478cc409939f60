// Console output and logging: every line either program shows goes through
// TextOutput, which also feeds the log file and the error log and pages the
// console when asked.
#pragma once

#include <cstdint>
#include <cstdio>

// Message types (the first argument of TextOutput).
inline constexpr uint32_t MSG_INFO = 0;             // always shown
inline constexpr uint32_t MSG_VERBOSE = 1;          // only in verbose mode
inline constexpr uint32_t MSG_VERBOSE_WARNING = 2;  // only in verbose mode, yellow
inline constexpr uint32_t MSG_ERROR = 3;            // red; starts the error log
inline constexpr uint32_t MSG_WARNING = 4;          // yellow
inline constexpr uint32_t MSG_SUCCESS = 5;          // green

// 0; the formatting status (3, 50); or 56 when the console does not take the
// text, at the write or at the flush that follows it.
uint32_t TextOutput(uint32_t type, const char* format, ...) __attribute__((format(printf, 2, 3)));

void SetVerbose(int verbose);
void SetPauseScreen(int pause);
uint32_t SetLogFilePath(const char* path);
uint32_t SetErrorLogFilePath(const char* path);
uint32_t Log(const char* text);
uint32_t LogToFile(FILE* file, const char* text);
uint32_t LogError(const char* text);
const char* GetLastKnownError();
uint64_t SetCursorPosition(int position);
uint64_t ResetCursorPosition();
uint32_t CheckWritePermission();
void SurpressFileAccessError(int suppress);
void SetBackgroundColor();
void ExitHandler();
uint32_t _saveLastKnownErrorToLog(const char* text);
void DisplayBuffer(const uint8_t* data, uint32_t length, uint32_t count);
void DisplayHexDataBuffer(uint32_t total, const uint8_t* data, uint32_t count);
void DbgDisplayDumpBuffer(const uint8_t* data, uint32_t length);

namespace display_testing {
// Closes the files and forgets every flag, position and error, as at start.
void ResetState();
}  // namespace display_testing
