// Tests only: console output as text, without the colour escapes, and the
// console texts that tests look for.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Ends every message on the console.
inline constexpr char kConsoleReset[] = "\x1b[0m";
// The pager's prompt at the foot of a full page.
inline constexpr char kPagePrompt[] = "- Press any key to continue -";

// Drops every ESC '[' <digits and ';'> 'm' sequence and keeps everything
// else, malformed sequences included, so that a test still sees them. A
// hand-written loop because <regex> draws maybe-uninitialized warnings from
// some compilers when optimising with sanitizers.
inline std::string StripEscapes(std::string_view text) {
    std::string plain;
    plain.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
            size_t end = i + 2;
            while (end < text.size() && ((text[end] >= '0' && text[end] <= '9') || text[end] == ';')) ++end;
            if (end < text.size() && text[end] == 'm') {
                i = end + 1;
                continue;
            }
        }
        plain += text[i];
        ++i;
    }
    return plain;
}

// How often `word` stands in `text`, overlapping places included.
inline size_t Occurrences(std::string_view text, std::string_view word) {
    size_t count = 0;
    for (size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
        ++count;
    }
    return count;
}
