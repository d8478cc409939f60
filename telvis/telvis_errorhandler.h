// The information tool's error reporter: one status code printed in the form
// its code calls for.
#pragma once

#include <cstdint>

// Prints `code` with its text and the detail `text` (null reads as ""):
// - most failure codes: "\nError %d: " then "<error text> <detail>\n";
// - 9: the same as a warning;
// - 10, 13-15, 80, 89, 90: the error text used as the format of the detail;
// - 91: the error prefix alone (the caller prints the rest);
// - any other code: nothing.
void SetTelvisError(uint32_t code, const char* text = "");
