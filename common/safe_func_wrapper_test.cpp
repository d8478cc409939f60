/*
 * Checks the status codes and results of the wrappers with one table of cases, then tokenising
 * over several calls and comparison without regard to case. Each table row names a function, the
 * argument to replace by null and the expected outcome; Call turns the row into a real call on a
 * buffer prepared by the test. The bytes past the destination are filled with a marker beforehand
 * and inspected afterwards, so a write beyond the stated size fails the row even when its status
 * is right.
 */
#include "common/safe_func_wrapper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "common/errorlist.h"

namespace {

// Selects the wrapper a row exercises; a new enumerator needs its own branch in Call.
enum class Fn { Compose, ComposeList, ByteCopy, CopyStr, CopyStrN, ConcatStr, ConcatStrN, Token };

// Which pointer argument a case passes as null. For TokenStr the destination
// is the token out-parameter and the source the delimiters.
enum class Null { None, Dest, Src, Context };

// One row of the table. `destSize` is the size told to the function, not the size of the real
// buffer, which is why a row can claim 0 or 4 bytes without risk to the memory around it.
struct Case {
    const char* name;
    Fn fn;
    Null null;
    uint32_t destSize;
    const char* initial;  // destination content before the call (the text for TokenStr)
    const char* src;      // source text, format, or delimiters
    uint32_t count;
    const char* arg;  // the one argument of a format
    uint32_t expected;
    const char* text;  // destination (or token) afterwards; null: not checked
};

// Must stay larger than the `destSize` and the initial text of the rows, so that marker bytes
// remain behind them. The largest size in the table is 16.
constexpr uint32_t kBufferSize = 64;

// Gives ComposeStrFromList an argument list the way its callers build one.
uint32_t ComposeList(char* buffer, uint32_t size, uint32_t count, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    // The wrapper under test takes a va_list, which can only be made inside a variadic function
    // such as this one.
    const uint32_t status = ComposeStrFromList(buffer, size, count, format, arguments);
    va_end(arguments);
    return status;
}

// Expected codes are written as numbers so that a changed constant shows up: 3 for a null, 49 for
// a zero size, 50 and 51 for an empty result from the list and the plain form, 52 for bytes, 53
// for copies, 54 for concatenation. Rows with both a null and a zero size expect 3, which fixes
// the order of the tests. Sizes include the terminator: "abc" plus "def" needs 7, while "abc" plus
// "defg" needs 8 and fails in 6. "abcdef" in a destination of 4 has no terminator within its size
// and also gives 54.
constexpr std::array kCases = std::to_array<Case>({
    // Formatting: nulls, then zero sizes, then an empty result.
    {"compose null buffer", Fn::Compose, Null::Dest, 16, "", "%s", 15, "x", 3, nullptr},
    {"compose null format", Fn::Compose, Null::Src, 16, "", nullptr, 15, "x", 3, nullptr},
    {"compose null before zero size", Fn::Compose, Null::Dest, 0, "", "%s", 0, "x", 3, nullptr},
    {"compose zero size", Fn::Compose, Null::None, 0, "", "%s", 15, "x", 49, nullptr},
    {"compose zero count", Fn::Compose, Null::None, 16, "", "%s", 0, "x", 49, nullptr},
    {"compose empty format", Fn::Compose, Null::None, 16, "", "", 15, "x", 51, nullptr},
    {"compose empty argument", Fn::Compose, Null::None, 16, "", "%s", 15, "", 51, nullptr},
    {"compose text", Fn::Compose, Null::None, 16, "", "v%s", 15, "1.2", 0, "v1.2"},
    {"compose long text is cut", Fn::Compose, Null::None, 6, "", "%s", 5, "hello world", 0, "hello"},
    {"list null buffer", Fn::ComposeList, Null::Dest, 16, "", "%s", 15, "x", 3, nullptr},
    {"list null format", Fn::ComposeList, Null::Src, 16, "", nullptr, 15, "x", 3, nullptr},
    {"list zero size", Fn::ComposeList, Null::None, 0, "", "%s", 15, "x", 49, nullptr},
    {"list zero count", Fn::ComposeList, Null::None, 16, "", "%s", 0, "x", 49, nullptr},
    {"list empty result", Fn::ComposeList, Null::None, 16, "", "%s", 15, "", 50, nullptr},
    {"list long text is cut", Fn::ComposeList, Null::None, 4, "", "%s", 3, "abcdef", 0, "abc"},
    // Byte copy.
    {"bytes null dest", Fn::ByteCopy, Null::Dest, 16, "", "abc", 4, nullptr, 3, nullptr},
    {"bytes null src with size 0", Fn::ByteCopy, Null::Src, 0, "", nullptr, 0, nullptr, 3, nullptr},
    {"bytes zero dest size", Fn::ByteCopy, Null::None, 0, "", "abc", 4, nullptr, 49, nullptr},
    {"bytes zero count", Fn::ByteCopy, Null::None, 16, "", "abc", 0, nullptr, 49, nullptr},
    {"bytes beyond dest", Fn::ByteCopy, Null::None, 4, "", "abcdef", 7, nullptr, 52, nullptr},
    {"bytes copied", Fn::ByteCopy, Null::None, 16, "", "abc", 4, nullptr, 0, "abc"},
    // String copy.
    {"copy null dest", Fn::CopyStr, Null::Dest, 16, "", "abc", 0, nullptr, 3, nullptr},
    {"copy null src before zero size", Fn::CopyStr, Null::Src, 0, "", nullptr, 0, nullptr, 3, nullptr},
    {"copy zero size", Fn::CopyStr, Null::None, 0, "", "abc", 0, nullptr, 49, nullptr},
    {"copy too long leaves dest empty", Fn::CopyStr, Null::None, 4, "xyz", "abcdefghij", 0, nullptr, 53, ""},
    {"copy fits exactly", Fn::CopyStr, Null::None, 4, "", "abc", 0, nullptr, 0, "abc"},
    {"copyn null dest", Fn::CopyStrN, Null::Dest, 16, "", "abc", 3, nullptr, 3, nullptr},
    {"copyn null src", Fn::CopyStrN, Null::Src, 0, "", nullptr, 0, nullptr, 3, nullptr},
    {"copyn zero size", Fn::CopyStrN, Null::None, 0, "", "abc", 3, nullptr, 49, nullptr},
    {"copyn zero count", Fn::CopyStrN, Null::None, 16, "", "abc", 0, nullptr, 49, nullptr},
    {"copyn too long", Fn::CopyStrN, Null::None, 4, "", "abcdefghij", 10, nullptr, 53, nullptr},
    {"copyn prefix", Fn::CopyStrN, Null::None, 16, "", "abcdef", 3, nullptr, 0, "abc"},
    // Concatenation.
    {"cat null dest", Fn::ConcatStr, Null::Dest, 16, "", "abc", 0, nullptr, 3, nullptr},
    {"cat null src before zero size", Fn::ConcatStr, Null::Src, 0, "ab", nullptr, 0, nullptr, 3, nullptr},
    {"cat zero size", Fn::ConcatStr, Null::None, 0, "ab", "cd", 0, nullptr, 49, nullptr},
    {"cat overflow", Fn::ConcatStr, Null::None, 6, "abc", "defg", 0, nullptr, 54, nullptr},
    {"cat unterminated dest", Fn::ConcatStr, Null::None, 4, "abcdef", "x", 0, nullptr, 54, nullptr},
    {"cat joined", Fn::ConcatStr, Null::None, 7, "abc", "def", 0, nullptr, 0, "abcdef"},
    {"catn null dest", Fn::ConcatStrN, Null::Dest, 16, "", "abc", 3, nullptr, 3, nullptr},
    {"catn null src", Fn::ConcatStrN, Null::Src, 0, "ab", nullptr, 0, nullptr, 3, nullptr},
    {"catn zero size", Fn::ConcatStrN, Null::None, 0, "ab", "cd", 2, nullptr, 49, nullptr},
    {"catn zero count", Fn::ConcatStrN, Null::None, 16, "ab", "cd", 0, nullptr, 49, nullptr},
    {"catn overflow", Fn::ConcatStrN, Null::None, 4, "ab", "cdef", 4, nullptr, 54, nullptr},
    {"catn prefix joined", Fn::ConcatStrN, Null::None, 16, "ab", "cdef", 2, nullptr, 0, "abcd"},
    // Tokenising has no failure beyond its null arguments.
    {"token null out", Fn::Token, Null::Dest, 0, "a,b", ",", 0, nullptr, 3, nullptr},
    {"token null delimiters", Fn::Token, Null::Src, 0, "a,b", nullptr, 0, nullptr, 3, nullptr},
    {"token null context", Fn::Token, Null::Context, 0, "a,b", ",", 0, nullptr, 3, nullptr},
    {"token first", Fn::Token, Null::None, 0, ",a,b", ",", 0, nullptr, 0, "a"},
});

// Translates a row into a call. The parameters a function does not have, such as `count` for
// CopyStr, are simply ignored, which is why those rows carry 0 or null there.
uint32_t Call(const Case& c, char* buffer, char** token) {
    char* dest = c.null == Null::Dest ? nullptr : buffer;
    const char* src = c.null == Null::Src ? nullptr : c.src;
    switch (c.fn) {
        case Fn::Compose:
            return ComposeStr(dest, c.destSize, c.count, src, c.arg);
        case Fn::ComposeList:
            return ComposeList(dest, c.destSize, c.count, src, c.arg);
        case Fn::ByteCopy:
            return ByteCopy(dest, c.destSize, src, c.count);
        case Fn::CopyStr:
            return CopyStr(dest, c.destSize, src);
        case Fn::CopyStrN:
            return CopyStrN(dest, c.destSize, src, c.count);
        case Fn::ConcatStr:
            return ConcatStr(dest, c.destSize, src);
        case Fn::ConcatStrN:
            return ConcatStrN(dest, c.destSize, src, c.count);
        // Here the buffer is the text to split and `src` the delimiters. Null::Dest removes the
        // token pointer, not the text, so `dest` is not used in this branch.
        case Fn::Token: {
            char* context = nullptr;
            return TokenStr(c.null == Null::Dest ? nullptr : token, buffer, src,
                            c.null == Null::Context ? nullptr : &context);
        }
    }
    // Reached only if `fn` matches no branch; the value equals no expected status, so such a row
    // fails.
    return ~0u;
}

TEST(SafeFuncWrapper, StatusCodesTable) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // A canary tail shows any write beyond destSize.
        std::array<char, kBufferSize> buffer{};
        // The marker has to go in before the initial text, which would otherwise be overwritten.
        buffer.fill('#');
        // The terminator is copied as well, so a row with an empty initial text starts with '\0'
        // in byte 0 and markers from byte 1.
        std::memcpy(buffer.data(), c.initial, std::strlen(c.initial) + 1);
        char* token = nullptr;
        EXPECT_EQ(Call(c, buffer.data(), &token), c.expected);
        if (c.text != nullptr) {
            // A token points into the buffer, possibly past its start: for ",a,b" it is the "a" at
            // byte 1.
            EXPECT_STREQ(c.fn == Fn::Token ? token : buffer.data(), c.text);
        }
        // The initial text may be longer than the stated size, and its bytes are no markers. For
        // "abcdef" with size 4 the check starts at max(4, 7) = 7.
        const size_t reach = std::max<size_t>(c.destSize, std::strlen(c.initial) + 1);
        for (size_t i = reach; i < buffer.size(); ++i) {
            ASSERT_EQ(buffer[i], '#') << "byte " << i << " written beyond the destination";
        }
    }
}

// Leading delimiters are skipped and a run of them counts as one, so the ",," and the trailing
// space add no empty tokens to `seen`.
TEST(SafeFuncWrapper, TokenStrContinuesThePreviousText) {
    // An array rather than a pointer to a literal, because strtok writes terminators into the
    // text.
    char text[] = "  alpha, beta,,gamma ";
    char* context = nullptr;
    char* token = nullptr;
    std::string seen;
    ASSERT_EQ(TokenStr(&token, text, " ,", &context), 0u);
    while (token != nullptr) {
        seen += std::string(token) + "|";
        // Null continues in the same text. The status stays 0 on the call that finds nothing more;
        // the null token is what ends the loop.
        ASSERT_EQ(TokenStr(&token, nullptr, " ,", &context), 0u);
    }
    EXPECT_EQ(seen, "alpha|beta|gamma|");
}

TEST(SafeFuncWrapper, CompareIgnoresCase) {
    EXPECT_EQ(Compare("Rendlet", "rENDLET"), 0);
    // The third letters decide, 'c' against 'd' once case is ignored.
    EXPECT_LT(Compare("abc", "ABD"), 0);
    EXPECT_GT(Compare("abd", "ABC"), 0);
    EXPECT_EQ(CompareN("FULLimage", "fullother", 4), 0);
    // The first four letters match; the fifth, 'i' against 'o', does not.
    EXPECT_NE(CompareN("FULLimage", "fullother", 5), 0);
    EXPECT_EQ(CompareN("a", "b", 0), 0);
}

}  // namespace
