#pragma once

#include "sim/ymodem_receiver.h"

#include <cstdint>
#include <set>
#include <string>

struct SimOptions {
    std::string link;
    bool signalGenerator = false;
    std::string idn; // empty: the device kind's default
    std::string serial = "SN 2041-0815";
    std::string version = "9.50";
    int baud = 9600;
    int stopBits = 1;
    bool lineRate = false;
    std::string transcript;
    std::string resultFile;
    std::string imageDir;
    std::set<std::string> missingConstants;
    bool silent = false;
    bool silentLoader = false;
    bool checksumStart = false;
    ReceiverFaults faults;
    double dropRate = 0;
    double flipRate = 0;
    std::uint32_t seed = 1;
    int hangupAfterCommands = 0;    // 0: never
    int hangupAtBaud = 0;           // 0: never
    int hangupAfterBatchEndMs = -1; // -1: never
    std::set<int> lateAnswers;      // text commands (counted from 1) answered lateByMs late
    int lateByMs = 4000;
    std::set<int> unanswered; // text commands (counted from 1) that get no answer at all
    bool idnFirst = false;    // "*IDN?" answered at once, ahead of answers still owed
    int chunkAnswers = 0;
    int chunkGapMs = 50;
    int resetDelayMs = 500;
    int bootDelayMs = 1000;
    ReceiverTiming timing;
};

struct ParsedOptions {
    enum class Outcome { Run, Help, Error };
    Outcome outcome = Outcome::Run;
    SimOptions options;
    std::string error;
};

ParsedOptions parseSimOptions(int argc, char** argv);
const char* simHelpText();
