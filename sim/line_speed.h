#pragma once

// Line settings of a terminal as the other side of a pseudo-terminal set them. On a pty the
// kernel keeps every character at 8 bits without parity, so only the baud rate and the number
// of stop bits can be seen.
struct LineSpeed {
    int baud = 0;
    int stopBits = 1;
    bool operator==(const LineSpeed&) const = default;
};

// Reads the settings through any descriptor of the terminal (the master side of a pty works).
// Returns a baud rate of 0 when the descriptor is no terminal.
LineSpeed readLineSpeed(int fd);

// Puts the terminal into raw 8N mode with the given settings; false when that fails.
bool setRawLine(int fd, LineSpeed speed);
