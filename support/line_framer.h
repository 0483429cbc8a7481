#pragma once
// Answer lines from an instrument: the bytes up to each CR LF. An answer line is under a hundred
// bytes; a peer that sends on without a line end (noise, a wrong device, a wrong rate, a loader's
// start characters) must not grow the buffer, nor the search for the line end in it, without
// bound, so a line longer than kMaxLineLength is dropped up to its line end and given as a line
// without text.

#include <cstddef>
#include <optional>
#include <string>

class LineFramer {
public:
    static constexpr std::size_t kMaxLineLength = 4096;

    struct Line {
        std::optional<std::string> text; // nothing for a line over the bound
    };

    // Appends a chunk as received, ending early at a NUL byte.
    void Append(const char* data, int count);
    // Takes the next complete line, without its line end, out of the buffer.
    std::optional<Line> Next();
    // The line under way is over the bound: its bytes are dropped until its line end.
    bool Dropping() const { return FOverlong; }
    // The bytes of the line under way (none while it is dropped).
    const std::string& Pending() const { return FBuffer; }
    // Some bytes of a line have come, its line end not yet.
    bool LineUnderWay() const { return FOverlong || !FBuffer.empty(); }
    // Forgets every byte received.
    void Clear();

private:
    // Drops the line under way once it is over the bound.
    void Bound();

    std::string FBuffer;
    bool FOverlong = false;
};
