/*
 * Cuts the first CR LF line off a buffer and splits text into tokens at any of a set of delimiter
 * bytes.
 */
#include "support/text_routines.h"

std::string TakeLine(std::string& buffer) {
    std::string line = buffer.substr(0, buffer.find("\r\n"));
    buffer.clear();
    return line;
}

void Tokenize(const std::string& text, const std::string& delimiters,
              std::vector<std::string>& tokens) {
    std::string::size_type start = text.find_first_not_of(delimiters);
    while (start != std::string::npos) {
        const std::string::size_type end = text.find_first_of(delimiters, start);
        // When end is npos, end - start wraps to a huge count, which substr clamps to the rest of
        // the text.
        tokens.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            break;
        start = text.find_first_not_of(delimiters, end);
    }
}
