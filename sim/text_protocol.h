#pragma once

#include <set>
#include <string>

// What the instrument's firmware says about itself.
struct InstrumentIdentity {
    std::string idn;
    std::string serial;
    std::string version;
    bool hasRangeSet = true; // only a Reference Standard has the RANGE constants
    std::set<std::string> missingConstants;
};

struct CommandReply {
    enum class Kind { Answer, Reset, Nothing };
    Kind kind = Kind::Nothing;
    std::string text; // without the line end
};

inline constexpr const char* kUnknownCommandAnswer = "ERR -113,\"Undefined header\"";
inline constexpr const char* kUnknownConstantAnswer = "ERR -224,\"Unknown constant\"";

// One command line (without its line end) and what the firmware does about it.
CommandReply replyTo(const std::string& line, const InstrumentIdentity& identity);

// The value the instrument holds for a constant: FNV-1a (32 bit) of SET,name modulo 100000.
std::string constantValue(const std::string& set, const std::string& name);
