#pragma once
// Upper/lower case by ASCII rules: only A-Z and a-z are folded, whatever the locale says. Text
// from the line, options and file names are compared this way, so that a Turkish locale (where
// 'i' is not the lower case of 'I') or a Unicode fold (the Kelvin sign to 'k') changes nothing.
// The Qt types have their overloads in support/ascii_case_qt.h.

#include <string>
#include <string_view>

constexpr char AsciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string AsciiUpper(std::string_view text);
std::string AsciiLower(std::string_view text);

bool AsciiEqualNoCase(std::string_view a, std::string_view b);
bool AsciiStartsWithNoCase(std::string_view text, std::string_view prefix);
bool AsciiEndsWithNoCase(std::string_view text, std::string_view suffix);
