// Conversions between bytes and hexadecimal text, and small in-place text
// edits. Statuses are tool status codes (common/errorlist.h).
#pragma once

#include <cstdint>

// Byte i becomes character i of `text`, which is terminated after the n
// characters (so it holds n + 1). Always 1.
uint32_t HexToString(const uint8_t* bytes, char* text, uint32_t n);
// Two lower-case digits per byte, first byte first; `text` holds 2n + 1.
// Always 1.
uint32_t xHexToString(const uint8_t* bytes, char* text, uint32_t n);
// As xHexToString, last byte first.
uint32_t xHexToStringBigEndian(const uint8_t* bytes, char* text, uint32_t n);
// The first n characters of `text` as bytes: 0, or 2 when it is shorter.
uint32_t StringToHex(const char* text, uint8_t* bytes, uint32_t n);
// Hexadecimal text (optionally "0x"/"0X") into the last digits/2 (rounded
// up) of the n bytes, leaving the bytes in front untouched: 0; 548 when
// there are more than 2n digits; 549 when there are none or one is not a
// hexadecimal digit; 2 on a null pointer.
uint32_t xStringToHex(const char* text, uint8_t* bytes, uint32_t n);
// 1 when the text (after an optional "0x"/"0X") holds only hexadecimal
// digits and spaces, else 0. A text of exactly 2n + 1 characters is a line
// read from the console and must end in its newline.
uint32_t IsValidHexString(const char* text, uint32_t n);
// The digit count (less a "0x"/"0X" prefix) as whole bytes and an odd digit.
uint32_t HexStringLength(const char* text, int32_t* bytes, uint32_t* odd);
// dst[i] = src[n - 1 - i]; src and dst may be the same buffer. 0, or 2 on a
// null pointer.
uint32_t SwitchEndian(const uint8_t* src, uint8_t* dst, uint32_t n);

inline constexpr uint32_t CASE_UPPER = 1;
inline constexpr uint32_t CASE_LOWER = 2;
// CASE_UPPER or CASE_LOWER over the whole text: 0, or 2 for a null or empty
// text or another mode.
uint32_t ChangeStrCase(char* text, uint32_t mode);
// Cuts trailing `ch` in place (never the first character) and returns the
// first character that is not `ch`; a space stands for all white space.
char* Trim(char* text, char ch);
