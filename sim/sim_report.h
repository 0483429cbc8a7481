#pragma once

#include "sim/ymodem_receiver.h"

#include <chrono>
#include <fstream>
#include <string>

// The simulator's reports: the transcript of events (optional file) and the result lines of
// the batches (standard output and an optional file).
class SimReport {
public:
    SimReport(const std::string& transcriptPath, const std::string& resultPath);

    bool ok() const { return ok_; }
    void event(const std::string& text);
    void result(const std::string& line);
    void announce(const std::string& line); // standard output only

private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::ofstream transcript_;
    std::ofstream results_;
    bool ok_ = true;
};

// Bytes made readable for one line of the transcript: C escapes for control characters.
std::string quoted(const std::string& bytes);

// The RESULT line of a batch; `version` is the firmware version it installed ("" when none).
std::string resultLine(const BatchResult& batch, const std::string& version);
