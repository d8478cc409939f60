/*
 * Sorts a status code into one of five forms, using two fixed codes and two range tables, then
 * prints it through TextOutput as an error or a warning. The prefix and the message text are both
 * looked up by number, and the form decides how the detail joins them. No state is kept here
 * between calls.
 */
#include "telvis/telvis_errorhandler.h"

#include <algorithm>
#include <array>
#include <span>

#include "common/display.h"
#include "common/errorlist.h"
#include "common/string_list.h"

namespace {

constexpr uint32_t kErrorPrefix = 85;    // "\nError %d: "
constexpr uint32_t kWarningPrefix = 86;  // "\nWarning %d: "
constexpr uint32_t kLogNotCreated = 9;
constexpr uint32_t kValueMismatch = 91;

enum class Form { None, Error, Warning, ErrorFormat, PrefixOnly };

struct CodeRange {
    uint32_t first;
    uint32_t last;
};

// Both ends are inclusive, so a lone code is written twice, as in {25, 25}. A code listed here
// must stay out of kFormatErrors: FormOf looks here first and would print its text as plain data,
// with any %s left unfilled.
constexpr std::array kPlainErrors = {
    CodeRange{2, 5},     CodeRange{11, 12},   CodeRange{25, 25},   CodeRange{43, 43},   CodeRange{46, 46},
    CodeRange{76, 79},   CodeRange{81, 86},   CodeRange{88, 88},   CodeRange{92, 102},  CodeRange{105, 114},
    CodeRange{477, 477}, CodeRange{479, 479}, CodeRange{483, 483}, CodeRange{559, 559},
};

// The error text of these codes is the format of the detail.
constexpr std::array kFormatErrors = {
    CodeRange{10, 10},
    CodeRange{13, 15},
    CodeRange{80, 80},
    CodeRange{89, 90},
};

constexpr bool InRanges(std::span<const CodeRange> ranges, uint32_t code) {
    return std::any_of(ranges.begin(), ranges.end(),
                       [code](const CodeRange& r) { return code >= r.first && code <= r.last; });
}

// Code 90, for example, matches neither fixed code, falls between {88, 88} and {92, 102} in the
// plain table, then hits {89, 90} and gives ErrorFormat.
constexpr Form FormOf(uint32_t code) {
    if (code == kLogNotCreated) return Form::Warning;
    if (code == kValueMismatch) return Form::PrefixOnly;
    if (InRanges(kPlainErrors, code)) return Form::Error;
    if (InRanges(kFormatErrors, code)) return Form::ErrorFormat;
    return Form::None;
}

}  // namespace

void SetTelvisError(uint32_t code, const char* text) {
    const char* detail = text != nullptr ? text : "";
    const int shown = static_cast<int>(code);
    switch (FormOf(code)) {
        case Form::Error:
            TextOutput(MSG_ERROR, GetCommonString(kErrorPrefix), shown);
            TextOutput(MSG_ERROR, "%s %s\n", GetErrorString(code), detail);
            break;
        case Form::Warning:
            TextOutput(MSG_WARNING, GetCommonString(kWarningPrefix), shown);
            TextOutput(MSG_WARNING, "%s %s\n", GetErrorString(code), detail);
            break;
        case Form::ErrorFormat:
            TextOutput(MSG_ERROR, GetCommonString(kErrorPrefix), shown);
            // The table's own texts, each with at most one %s.
            TextOutput(MSG_ERROR, GetErrorString(code), detail);
            // The newline needs its own call because the text above is itself the format. A text
            // with its own final newline, such as that of 90, is therefore followed by an empty
            // line.
            TextOutput(MSG_ERROR, "\n");
            break;
        case Form::PrefixOnly:
            TextOutput(MSG_ERROR, GetCommonString(kErrorPrefix), shown);
            break;
        case Form::None:
            break;
    }
}
