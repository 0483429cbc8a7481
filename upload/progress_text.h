#pragma once
// The progress text of an upload: percentage and amounts, in bytes below 1 kB, else in kB.

#include <string>

// "50% (2kB / 4kB)", "34% (1023B / 3000B)". An empty image reads 100% as soon as it is announced.
std::string ProgressText(int byteCount, int maximum);
