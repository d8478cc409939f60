/*
 * Exercises the hexadecimal conversions, the validity check, byte reversal, case change and
 * trimming, mostly with small tables of input and expected result. Output buffers are filled with
 * a known value first, so the tests can tell bytes that were written from bytes that had to stay
 * untouched. Statuses are compared as plain numbers, 0 for success and 2 for the general failure,
 * while the functions that write text from bytes return 1.
 */
#include "common/string_utils.h"

#include <gtest/gtest.h>
#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// `size` is the length of the output buffer and must equal the number of entries in `bytes`, since
// the two vectors are compared whole.
struct HexCase {
    const char* text;
    uint32_t size;
    uint32_t status;
    Bytes bytes;  // the buffer afterwards; it starts filled with 0xEE
};

TEST(XStringToHex, FillsTheLastBytesAndRejectsBadText) {
    // Short input lands at the end of the buffer: three digits in 4 bytes leave two bytes at 0xEE
    // and give 0x01, 0xA2. Nine digits exceed the 8 that 4 bytes hold, with or without a prefix.
    // The rejected rows expect 0xEE throughout, which shows that nothing is written before the
    // text has been checked.
    const std::array<HexCase, 10> cases = {{
        {"0x1A2", 4, 0, {0xEE, 0xEE, 0x01, 0xA2}},
        {"0X1a2b", 4, 0, {0xEE, 0xEE, 0x1A, 0x2B}},
        {"12345678", 4, 0, {0x12, 0x34, 0x56, 0x78}},
        {"f", 1, 0, {0x0F}},
        {"123456789", 4, 548, {0xEE, 0xEE, 0xEE, 0xEE}},
        {"0x123456789", 4, 548, {0xEE, 0xEE, 0xEE, 0xEE}},
        {"", 4, 549, {0xEE, 0xEE, 0xEE, 0xEE}},
        {"0x", 4, 549, {0xEE, 0xEE, 0xEE, 0xEE}},
        {"12G4", 4, 549, {0xEE, 0xEE, 0xEE, 0xEE}},
        {"12 4", 4, 549, {0xEE, 0xEE, 0xEE, 0xEE}},
    }};
    for (const HexCase& c : cases) {
        SCOPED_TRACE(c.text);
        Bytes bytes(c.size, 0xEE);
        EXPECT_EQ(xStringToHex(c.text, bytes.data(), c.size), c.status);
        EXPECT_EQ(bytes, c.bytes);
    }
}

TEST(XStringToHex, NullPointerFails) {
    uint8_t byte = 0;
    EXPECT_EQ(xStringToHex(nullptr, &byte, 1), 2u);
    EXPECT_EQ(xStringToHex("1", nullptr, 1), 2u);
}

TEST(HexToText, WritesDigitsInBothOrdersAndTerminates) {
    const std::array<uint8_t, 3> bytes = {0x01, 0xAB, 0xFF};
    // Three bytes need six digits and a terminator, 7 characters in all, so text[7] must keep its
    // marker.
    std::array<char, 8> text;
    text.fill('#');
    EXPECT_EQ(xHexToString(bytes.data(), text.data(), 3), 1u);
    EXPECT_STREQ(text.data(), "01abff");
    EXPECT_EQ(text[7], '#');
    EXPECT_EQ(xHexToStringBigEndian(bytes.data(), text.data(), 3), 1u);
    EXPECT_STREQ(text.data(), "ffab01");
}

TEST(HexToText, CharactersCopiedOneByOne) {
    const std::array<uint8_t, 3> bytes = {'a', 'b', 'c'};
    // One character more than the three letters and their terminator, leaving text[4] as the
    // marker.
    std::array<char, 5> text;
    text.fill('#');
    EXPECT_EQ(HexToString(bytes.data(), text.data(), 1), 1u);
    EXPECT_STREQ(text.data(), "a");
    EXPECT_EQ(HexToString(bytes.data(), text.data(), 3), 1u);
    EXPECT_STREQ(text.data(), "abc");
    EXPECT_EQ(text[4], '#');
}

TEST(StringToHex, CopiesTheFirstCharactersOrFailsOnShortText) {
    std::array<uint8_t, 4> bytes{};
    // The fifth letter is ignored and no terminator is stored, as the result is bytes and not
    // text.
    EXPECT_EQ(StringToHex("ABCDE", bytes.data(), 4), 0u);
    EXPECT_EQ(bytes, (std::array<uint8_t, 4>{'A', 'B', 'C', 'D'}));
    bytes.fill(0);
    EXPECT_EQ(StringToHex("AB", bytes.data(), 4), 2u);
    // Still zero, so the short text was refused before a single character was copied.
    EXPECT_EQ(bytes, (std::array<uint8_t, 4>{}));
}

TEST(IsValidHexString, DigitsSpacesAndTheConsoleLineEnd) {
    struct Case {
        const char* text;
        uint32_t size;
        uint32_t valid;
    };
    // The size matters only for a text of exactly 2n + 1 characters. "12\n" with n = 2 has 3
    // rather than 5, so its newline is tested as an ordinary character and refused.
    constexpr std::array<Case, 10> cases = {{
        {"0x1A2B", 4, 1},
        {"0XabCD", 4, 1},
        {"12 34", 4, 1},
        {"0x", 4, 1},
        {"12G4", 4, 0},
        {"x12", 4, 0},
        {"1234\n", 2, 1},  // 2n + 1 characters: the newline is the line end
        {"0xab\n", 2, 1},
        {"12345", 2, 0},  // 2n + 1 characters without the line end
        {"12\n", 2, 0},   // a newline anywhere else is not a digit
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(IsValidHexString(c.text, c.size), c.valid);
    }
    EXPECT_EQ(IsValidHexString(nullptr, 4), 0u);
}

TEST(HexStringLength, CountsDigitsWithoutThePrefix) {
    // Neither starting value can be a result for these texts, so a missing write would be noticed.
    // "0x1A2" has three digits: one whole byte and one odd digit.
    int32_t bytes = -1;
    uint32_t odd = 9;
    EXPECT_EQ(HexStringLength("0x1A2", &bytes, &odd), 0u);
    EXPECT_EQ(bytes, 1);
    EXPECT_EQ(odd, 1u);
    EXPECT_EQ(HexStringLength("ABCD", &bytes, &odd), 0u);
    EXPECT_EQ(bytes, 2);
    EXPECT_EQ(odd, 0u);
}

TEST(SwitchEndian, ReversesIntoAnotherBufferOrInPlace) {
    const std::array<uint8_t, 3> src = {0x01, 0x02, 0x03};
    std::array<uint8_t, 3> dst{};
    EXPECT_EQ(SwitchEndian(src.data(), dst.data(), 3), 0u);
    EXPECT_EQ(dst, (std::array<uint8_t, 3>{0x03, 0x02, 0x01}));

    // An even length this time, where every byte has a partner to swap with; the three bytes above
    // have a middle one that stays in place.
    std::array<uint8_t, 4> same = {1, 2, 3, 4};
    EXPECT_EQ(SwitchEndian(same.data(), same.data(), 4), 0u);
    EXPECT_EQ(same, (std::array<uint8_t, 4>{4, 3, 2, 1}));

    EXPECT_EQ(SwitchEndian(nullptr, dst.data(), 3), 2u);
    EXPECT_EQ(SwitchEndian(src.data(), nullptr, 3), 2u);
}

TEST(ChangeStrCase, ConvertsLettersOnlyAndRejectsBadInput) {
    std::string text = "aBc1-z";
    EXPECT_EQ(ChangeStrCase(text.data(), 1), 0u);
    EXPECT_EQ(text, "ABC1-Z");
    EXPECT_EQ(ChangeStrCase(text.data(), 2), 0u);
    EXPECT_EQ(text, "abc1-z");
    // An unknown mode is refused before the loop, so the text keeps the lower case of the previous
    // call.
    EXPECT_EQ(ChangeStrCase(text.data(), 3), 2u);
    EXPECT_EQ(text, "abc1-z");
    char empty[] = "";
    EXPECT_EQ(ChangeStrCase(empty, 1), 2u);
    EXPECT_EQ(ChangeStrCase(nullptr, 1), 2u);
}

TEST(Trim, CutsBothEndsInPlace) {
    struct Case {
        const char* text;
        char ch;
        const char* kept;
    };
    // The rows made up entirely of `ch` cover the first character, which the trailing cut spares
    // and the leading skip then passes, as in "a" trimmed of 'a'. Only a space widens to other
    // white space: with 'x' the tabs stay.
    constexpr std::array<Case, 10> cases = {{
        {"  abc  ", ' ', "abc"},
        {"\t abc\r\n", ' ', "abc"},  // a space stands for any white space
        {" a b ", ' ', "a b"},
        {"xxabcxx", 'x', "abc"},
        {"\tabc\t", 'x', "\tabc\t"},
        {"abc", ' ', "abc"},
        {"   ", ' ', ""},
        {" ", ' ', ""},
        {"a", 'a', ""},
        {"", ' ', ""},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Trim writes into its text, so each literal is copied, terminator included, into a buffer
        // that may be changed.
        std::vector<char> buffer(c.text, c.text + std::strlen(c.text) + 1);
        const char* kept = Trim(buffer.data(), c.ch);
        ASSERT_GE(kept, buffer.data());
        // The result may point at the terminator, the last element of the buffer, but not past it.
        ASSERT_LT(kept, buffer.data() + buffer.size());
        EXPECT_STREQ(kept, c.kept);
    }
    EXPECT_EQ(Trim(nullptr, ' '), nullptr);
}

// Nothing is skipped at the front, so the same pointer comes back, and both trailing spaces become
// terminators rather than just the first.
TEST(Trim, OverwritesTheTrailingCharacters) {
    char text[] = "ab  ";
    EXPECT_EQ(Trim(text, ' '), text);
    EXPECT_EQ(text[2], '\0');
    EXPECT_EQ(text[3], '\0');
}

}  // namespace
