/*
 * String forms of the ASCII case helpers: the folds copy the text and map each char through the
 * char overloads, and the no-case tests fold both sides to lower case.
 */
#include "support/ascii_case.h"

#include <algorithm>

std::string AsciiUpper(std::string_view text) {
    std::string folded(text);
    for (char& c : folded)
        c = AsciiUpper(c);
    return folded;
}

std::string AsciiLower(std::string_view text) {
    std::string folded(text);
    for (char& c : folded)
        c = AsciiLower(c);
    return folded;
}

bool AsciiEqualNoCase(std::string_view a, std::string_view b) {
    // std::ranges::equal is false for different lengths, so "ab" and "ABC" are unequal.
    return std::ranges::equal(a, b, [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

bool AsciiStartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && AsciiEqualNoCase(text.substr(0, prefix.size()), prefix);
}

bool AsciiEndsWithNoCase(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           AsciiEqualNoCase(text.substr(text.size() - suffix.size()), suffix);
}
