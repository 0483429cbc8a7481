#pragma once
// Small routines on 8-bit text.

#include <string>
#include <vector>

// Takes the text up to the first CR LF out of the buffer and empties the buffer: whatever followed
// that line end is dropped, and a buffer without CR LF is taken whole.
std::string TakeLine(std::string& buffer);

// Appends to tokens the maximal runs of bytes that are not in delimiters, in order; empty runs
// give no token. The list is not cleared first.
void Tokenize(const std::string& text, const std::string& delimiters,
              std::vector<std::string>& tokens);
