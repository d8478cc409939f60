// Tests only: console output as text, without the colour escapes.
#pragma once

#include <string>
#include <string_view>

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
