#pragma once
// Rates without a POSIX speed constant go through Linux's termios2 interface.
// Kept apart from <termios.h>, whose definitions clash with <asm/termbits.h>.

// What a terminal reports it is set to: its control flags and both rates in bits per second.
struct LineReadBack {
    unsigned cflag = 0;
    int inputRate = 0;
    int outputRate = 0;
};

// 0 or errno.
int ReadLineBack(int fd, LineReadBack& readBack);

// Sets both directions of the open terminal to `rate` bits per second. 0 or errno.
int SetCustomBaudRate(int fd, int rate);

// The output rate the terminal is set to, in bits per second; -1 on error. On a
// pseudo-terminal master this is the rate its slave side was set to.
int ReadBaudRate(int fd);
// The input rate, likewise.
int ReadInputBaudRate(int fd);
