/*
 * Wraps formatting, copying, concatenation, tokenising and case-blind comparison so that callers
 * get a status code instead of each library's own result. The status functions test their
 * arguments first, null pointers before zero sizes, and touch the destination only once those
 * tests pass. Formatting goes to vsnprintf and the copies and concatenations to safeclib, whose
 * result is reduced to success or one failure code per kind of operation. The tokeniser keeps its
 * position inside strtok, so its calls depend on the ones before.
 */
#include "common/safe_func_wrapper.h"

#include <strings.h>
#include <cstdio>
#include <cstring>

#include <safe_lib.h>
#include <safe_mem_lib.h>
#include <safe_str_lib.h>

#include "common/errorlist.h"

namespace {

// A text longer than the buffer is cut by vsnprintf; that is still a result.
// Only an empty text or an encoding error counts as nothing produced.
bool ComposedNothing(char* buffer, uint32_t size, const char* format, va_list arguments) {
    // vsnprintf returns the length the whole text would need, or a negative value on an error.
    // "hello world" into 6 bytes returns 11 and leaves "hello", which passes as a result.
    return std::vsnprintf(buffer, size, format, arguments) <= 0;
}

}  // namespace

uint32_t ComposeStr(char* buffer, uint32_t size, uint32_t count, const char* format, ...) {
    if (buffer == nullptr || format == nullptr) {
        return STATUS_NULL_ARGUMENT;
    }
    // `count` is only tested for zero; the length of the output is limited by `size` alone.
    if (size == 0 || count == 0) {
        return STATUS_ZERO_SIZE;
    }
    va_list arguments;
    va_start(arguments, format);
    const bool empty = ComposedNothing(buffer, size, format, arguments);
    va_end(arguments);
    return empty ? STATUS_COMPOSE_EMPTY : STATUS_SUCCESS;
}

// The caller starts and ends `arguments`, and must not read from the list again after this call
// without restarting it, since vsnprintf has consumed it. An empty result has its own status here,
// different from that of ComposeStr.
uint32_t ComposeStrFromList(char* buffer, uint32_t size, uint32_t count, const char* format, va_list arguments) {
    if (buffer == nullptr || format == nullptr) {
        return STATUS_NULL_ARGUMENT;
    }
    if (size == 0 || count == 0) {
        return STATUS_ZERO_SIZE;
    }
    return ComposedNothing(buffer, size, format, arguments) ? STATUS_COMPOSE_LIST_EMPTY : STATUS_SUCCESS;
}

uint32_t ByteCopy(void* dest, uint32_t destSize, const void* src, uint32_t count) {
    if (dest == nullptr || src == nullptr) {
        return STATUS_NULL_ARGUMENT;
    }
    if (destSize == 0 || count == 0) {
        return STATUS_ZERO_SIZE;
    }
    return memcpy_s(dest, destSize, src, count) == EOK ? STATUS_SUCCESS : STATUS_MEMCPY_FAILED;
}

uint32_t CopyStr(char* dest, uint32_t destSize, const char* src) {
    if (dest == nullptr || src == nullptr) {
        return STATUS_NULL_ARGUMENT;
    }
    if (destSize == 0) {
        return STATUS_ZERO_SIZE;
    }
    // The terminator needs room too: "abc" fits a destination of 4.
    return strcpy_s(dest, destSize, src) == EOK ? STATUS_SUCCESS : STATUS_STRCPY_FAILED;
}

uint32_t CopyStrN(char* dest, uint32_t destSize, const char* src, uint32_t count) {
    if (dest == nullptr || src == nullptr) {
        return STATUS_NULL_ARGUMENT;
    }
    if (destSize == 0 || count == 0) {
        return STATUS_ZERO_SIZE;
    }
    // At most `count` characters are taken and a terminator is added, so "abcdef" with a count of
    // 3 gives "abc".
    return strncpy_s(dest, destSize, src, count) == EOK ? STATUS_SUCCESS : STATUS_STRCPY_FAILED;
}

uint32_t ConcatStr(char* dest, uint32_t destSize, const char* src) {
    if (dest == nullptr || src == nullptr) {
        return STATUS_NULL_ARGUMENT;
    }
    if (destSize == 0) {
        return STATUS_ZERO_SIZE;
    }
    // `dest` must already hold a text that ends within `destSize`, as its end is where `src` is
    // attached.
    return strcat_s(dest, destSize, src) == EOK ? STATUS_SUCCESS : STATUS_STRCAT_FAILED;
}

uint32_t ConcatStrN(char* dest, uint32_t destSize, const char* src, uint32_t count) {
    if (dest == nullptr || src == nullptr) {
        return STATUS_NULL_ARGUMENT;
    }
    if (destSize == 0 || count == 0) {
        return STATUS_ZERO_SIZE;
    }
    return strncat_s(dest, destSize, src, count) == EOK ? STATUS_SUCCESS : STATUS_STRCAT_FAILED;
}

// `context` is required by the callers' convention but strtok keeps its own
// position, so only one text can be tokenised at a time.
uint32_t TokenStr(char** token, char* text, const char* delimiters, char** context) {
    // `text` is not tested, because a null there asks strtok to go on with the previous text.
    if (token == nullptr || delimiters == nullptr || context == nullptr) {
        return STATUS_NULL_ARGUMENT;
    }
    *token = std::strtok(text, delimiters);
    return STATUS_SUCCESS;
}

int Compare(const char* a, const char* b) {
    return ::strcasecmp(a, b);
}

int CompareN(const char* a, const char* b, size_t n) {
    // With `n` at 0 nothing is compared and the result is 0, a match.
    return ::strncasecmp(a, b, n);
}
