/*
 * Turns one command line of the simulated instrument into its reply. replyTo cuts the line at its
 * first space, folds the header to ASCII upper case and compares it with the long and short form
 * of each known query, answering from the InstrumentIdentity. The constant query goes on to
 * constantQuery, which checks the set and the quoted name and then derives the value with
 * constantValue, so a known constant gets a fixed value without a table.
 */
#include "sim/text_protocol.h"

#include "support/ascii_case.h"

#include <cstdint>

namespace {

CommandReply answer(std::string text) {
    return {CommandReply::Kind::Answer, std::move(text)};
}

// SERVice:CONStant? SET,"name" (header in long or short form, any case).
CommandReply constantQuery(const std::string& arguments, const InstrumentIdentity& identity) {
    // The set is upper-cased but not trimmed, so a blank after the comma, as in CONFIG, "x",
    // leaves the quotes off the ends and gives the unknown-constant answer; the name is matched
    // against missingConstants exactly as sent, case included.
    const auto comma = arguments.find(',');
    if (comma == std::string::npos)
        return answer(kUnknownConstantAnswer);
    const std::string set = AsciiUpper(arguments.substr(0, comma));
    const std::string quoted = arguments.substr(comma + 1);
    if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"')
        return answer(kUnknownConstantAnswer);
    const std::string name = quoted.substr(1, quoted.size() - 2);
    const bool knownSet =
        set == "CONFIG" || set == "CALIB" || (set == "RANGE" && identity.hasRangeSet);
    if (!knownSet || name.empty() || identity.missingConstants.count(name))
        return answer(kUnknownConstantAnswer);
    return answer(constantValue(set, name));
}

} // namespace

std::string constantValue(const std::string& set, const std::string& name) {
    // The offset basis and prime of 32-bit FNV-1a; the multiply wraps modulo 2^32 because the hash
    // is unsigned.
    std::uint32_t hash = 2166136261u;
    for (unsigned char c : set + "," + name) {
        hash ^= c;
        hash *= 16777619u;
    }
    // The remainder keeps the value between 0 and 99999 with no leading zeros, e.g. a hash of
    // 4294967295 gives "67295".
    return std::to_string(hash % 100000);
}

CommandReply replyTo(const std::string& line, const InstrumentIdentity& identity) {
    // Only one space is dropped: serv:cons? CALIB,"Gain" gives the header SERV:CONS? and the
    // arguments CALIB,"Gain", while any further spaces stay in front of the arguments; a line
    // without a space is all header.
    const auto space = line.find(' ');
    const std::string header = AsciiUpper(line.substr(0, space));
    const std::string arguments = space == std::string::npos ? "" : line.substr(space + 1);
    if (header == "*IDN?")
        return answer(identity.idn);
    if (header == "SYST:VERS?" || header == "SYSTEM:VERSION?")
        return answer(identity.version);
    if (header == "SYST:SERN?" || header == "SYSTEM:SERNUMBER?")
        return answer(identity.serial);
    // A reset carries no text; what is reset is left to the caller.
    if (header == "*RST")
        return {CommandReply::Kind::Reset, {}};
    if (header == "SERV:CONS?" || header == "SERVICE:CONSTANT?")
        return constantQuery(arguments, identity);
    // An empty line, or one that starts with a space, gets Kind::Nothing, so no reply goes out.
    if (header.empty())
        return {};
    return answer(kUnknownCommandAnswer);
}
