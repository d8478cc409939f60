// Console input, the yes/no/quit prompt, the process exit code, and the
// services that exist only on other systems.
#pragma once

#include <cstdint>

// Answers of PromptUser.
inline constexpr uint8_t USER_ANSWER_YES = 1;
inline constexpr uint8_t USER_ANSWER_NO = 2;
inline constexpr uint8_t USER_ANSWER_QUIT = 3;

// Reads one line from standard input (through its line end, "\n" or "\r").
// The line end alone gives ""; otherwise at most size - 1 characters of the
// line, its end included, are kept and terminated. 0, or 2 on a null buffer.
uint32_t GetKeyboardInput(char* buffer, uint32_t size);
// Asks `question` until the user answers y, n or q (or just Enter: no); the
// end of standard input answers no. With autoYes the answer is yes without
// reading. 0, or 2 when question or answer is null.
uint32_t PromptUser(const char* question, uint8_t* answer, uint32_t autoYes);
// The process exit code for a tool's final status: 0 for 0, 2 for 246,
// else 1.
uint32_t SetZelmToolErrorEnvironmentVar(uint32_t status);
// Not available on Linux: 63.
uint32_t RetrieveQwsVersion();
uint32_t GetVobiDeviceIdThroughDriver();
// Nothing to verify on Linux: 0.
uint32_t VerifyPellixDriver();
// Both texts become "Not Available": the first failing copy's status, else 0.
uint32_t GetPellixInfo(char* name, uint32_t nameSize, char* version, uint32_t versionSize);
