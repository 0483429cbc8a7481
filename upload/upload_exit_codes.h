#pragma once
// Exit codes with which the upload ends an unattended run, beside those of the start-up.

#include <cstdint>

// The firmware was sent.
constexpr std::int32_t kUploadDone = 0;
// Writing the reset command failed.
constexpr std::int32_t kResetNotWritten = -2;
// The instrument did not answer after the reset.
constexpr std::int32_t kNoAnswerAfterReset = -3;
// The transfer did not end with its exit code 0, or the run ended before it had (the window
// closed, a signal); also the code of a run that ends in any way nobody foresaw.
constexpr std::int32_t kTransferFailed = -5;
// The package cannot be used, or the upload was declined.
constexpr std::int32_t kPackageUnusable = -6;
