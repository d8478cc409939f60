/*
 * Converts between raw bytes and hexadecimal text, checks and measures such text, reverses byte
 * order and edits strings in place. The hexadecimal readers share one prefix rule and one digit
 * test, and both writers go through WriteHexPairs, differing only in the direction of their
 * iterators. Output buffers belong to the caller, who must make them large enough, since the
 * functions that write text receive no capacity for it.
 */
#include "common/string_utils.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ranges>
#include <span>
#include <string_view>

#include "common/errorlist.h"

namespace {

constexpr uint32_t kInvalidDataSize = 548;
constexpr uint32_t kInvalidHexValue = 549;

constexpr char kLowerDigits[] = "0123456789abcdef";

bool HasHexPrefix(std::string_view text) {
    // The length is tested first, so a lone "0" is a digit and not a prefix.
    return text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

std::string_view WithoutHexPrefix(std::string_view text) {
    return HasHexPrefix(text) ? text.substr(2) : text;
}

bool IsHexDigit(char c) {
    // The cast is needed because isxdigit is undefined for negative values, which a plain char can
    // hold.
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// Expects a character that has passed IsHexDigit. 'B' becomes 'b' - 'a' + 10 = 11.
uint8_t DigitValue(char c) {
    if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
    return static_cast<uint8_t>(std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
}

// Iterators rather than a range: clang 14 cannot take a reverse_view over a span.
template <typename ByteIterator>
void WriteHexPairs(ByteIterator first, ByteIterator last, char* text) {
    for (; first != last; ++first) {
        const uint8_t byte = *first;
        *text++ = kLowerDigits[byte >> 4];
        *text++ = kLowerDigits[byte & 0x0F];
    }
    *text = '\0';
}

bool TrimKind(char c, char ch) {
    return ch == ' ' ? std::isspace(static_cast<unsigned char>(c)) != 0 : c == ch;
}

}  // namespace

uint32_t HexToString(const uint8_t* bytes, char* text, uint32_t n) {
    if (bytes == nullptr || text == nullptr || n == 0) return 1;
    std::memcpy(text, bytes, n);
    text[n] = '\0';
    return 1;
}

uint32_t xHexToString(const uint8_t* bytes, char* text, uint32_t n) {
    if (bytes == nullptr || text == nullptr) return 1;
    const auto span = std::span(bytes, n);
    WriteHexPairs(span.begin(), span.end(), text);
    return 1;
}

uint32_t xHexToStringBigEndian(const uint8_t* bytes, char* text, uint32_t n) {
    if (bytes == nullptr || text == nullptr) return 1;
    const auto span = std::span(bytes, n);
    WriteHexPairs(span.rbegin(), span.rend(), text);
    return 1;
}

uint32_t StringToHex(const char* text, uint8_t* bytes, uint32_t n) {
    if (text == nullptr || bytes == nullptr) return STATUS_FAILURE;
    // strnlen looks at no more than n characters, so `text` needs no terminator when it has at
    // least n.
    if (strnlen(text, n) < n) return STATUS_FAILURE;
    std::memcpy(bytes, text, n);
    return STATUS_SUCCESS;
}

uint32_t xStringToHex(const char* text, uint8_t* bytes, uint32_t n) {
    if (text == nullptr || bytes == nullptr) return STATUS_FAILURE;
    const std::string_view digits = WithoutHexPrefix(text);
    if (digits.empty()) return kInvalidHexValue;
    // The prefix is already gone and does not count. The 64-bit product cannot wrap for a large n.
    // Both this test and the digit test come before the first write, so rejected text leaves
    // `bytes` unchanged.
    if (digits.size() > 2ULL * n) return kInvalidDataSize;
    if (!std::ranges::all_of(digits, IsHexDigit)) return kInvalidHexValue;

    // An odd count leaves the high nibble of the first filled byte at zero.
    const size_t filled = (digits.size() + 1) / 2;
    // The size test above guarantees filled <= n, which last() requires. For "0x1A2" and n = 4,
    // three digits fill 2 bytes: bytes[2] gets 0x01 from the single digit, then bytes[3] gets
    // 0xA2.
    auto out = std::span(bytes, n).last(filled);
    size_t next = 0;
    if (digits.size() % 2 != 0) out[0] = DigitValue(digits[next++]);
    for (size_t i = digits.size() % 2; i < filled; ++i, next += 2) {
        out[i] = static_cast<uint8_t>(DigitValue(digits[next]) << 4 | DigitValue(digits[next + 1]));
    }
    return STATUS_SUCCESS;
}

uint32_t IsValidHexString(const char* text, uint32_t n) {
    if (text == nullptr) return 0;
    std::string_view view(text);
    // The length is taken before the prefix is removed, so "0xab\n" with n = 2 counts as 5
    // characters and qualifies as a console line.
    if (view.size() == 2ULL * n + 1) {
        if (view.back() != '\n') return 0;
        view.remove_suffix(1);
    }
    view = WithoutHexPrefix(view);
    // Nothing left to test counts as valid, so "0x" alone gives 1.
    return std::ranges::all_of(view, [](char c) { return IsHexDigit(c) || c == ' '; }) ? 1 : 0;
}

uint32_t HexStringLength(const char* text, int32_t* bytes, uint32_t* odd) {
    if (text == nullptr || bytes == nullptr || odd == nullptr) return STATUS_FAILURE;
    // Characters are counted without checking that they are digits.
    const size_t count = WithoutHexPrefix(text).size();
    *bytes = static_cast<int32_t>(count / 2);
    *odd = static_cast<uint32_t>(count % 2);
    return STATUS_SUCCESS;
}

uint32_t SwitchEndian(const uint8_t* src, uint8_t* dst, uint32_t n) {
    if (src == nullptr || dst == nullptr) return STATUS_FAILURE;
    // reverse_copy needs separate ranges, so the same buffer is reversed by swapping. Buffers that
    // overlap only in part fit neither branch.
    if (src == dst) {
        std::reverse(dst, dst + n);
    } else {
        std::reverse_copy(src, src + n, dst);
    }
    return STATUS_SUCCESS;
}

uint32_t ChangeStrCase(char* text, uint32_t mode) {
    if (text == nullptr || *text == '\0') return STATUS_FAILURE;
    int (*convert)(int) = nullptr;
    if (mode == CASE_UPPER) {
        convert = [](int c) { return std::toupper(c); };
    } else if (mode == CASE_LOWER) {
        convert = [](int c) { return std::tolower(c); };
    } else {
        return STATUS_FAILURE;
    }
    for (char* p = text; *p != '\0'; ++p) {
        *p = static_cast<char>(convert(static_cast<unsigned char>(*p)));
    }
    return STATUS_SUCCESS;
}

char* Trim(char* text, char ch) {
    // An empty text must leave here, or strlen(text) - 1 would wrap around.
    if (text == nullptr || *text == '\0') return text;
    // Stopping at i > 0 keeps the unsigned index from wrapping. For "   " the first space survives
    // this loop and the next one steps over it, giving "". The result can therefore point inside
    // `text`, and must not be freed in its place.
    for (size_t i = std::strlen(text) - 1; i > 0 && TrimKind(text[i], ch); --i) {
        text[i] = '\0';
    }
    while (*text != '\0' && TrimKind(*text, ch)) ++text;
    return text;
}
