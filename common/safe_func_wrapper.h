// Bounded formatting, copies and concatenations. The copies go through
// safeclib; every failure becomes a tool status code (49 to 54).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// `count` must not be zero but does not limit the text. The attribute lets the compiler check the
// arguments against the format.
uint32_t ComposeStr(char* buffer, uint32_t size, uint32_t count, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
uint32_t ComposeStrFromList(char* buffer, uint32_t size, uint32_t count, const char* format, va_list arguments)
    __attribute__((format(printf, 4, 0)));
uint32_t ByteCopy(void* dest, uint32_t destSize, const void* src, uint32_t count);
uint32_t CopyStr(char* dest, uint32_t destSize, const char* src);
uint32_t CopyStrN(char* dest, uint32_t destSize, const char* src, uint32_t count);
uint32_t ConcatStr(char* dest, uint32_t destSize, const char* src);
uint32_t ConcatStrN(char* dest, uint32_t destSize, const char* src, uint32_t count);
// Pass the text on the first call and null afterwards; the end is reached when `*token` is null,
// with the status still success.
uint32_t TokenStr(char** token, char* text, const char* delimiters, char** context);
// The sign gives the order, as with strcmp.
int Compare(const char* a, const char* b);
int CompareN(const char* a, const char* b, size_t n);
