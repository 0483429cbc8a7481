/*
 * Turns the command line into SimOptions. Each option name maps to a setter in one of two tables:
 * one for options that take a value and one for bare flags. A value comes either inline after '='
 * or from the next argument. Each unknown name or bad value is thrown as BadValue and becomes an
 * Error outcome with a message, while --help returns at once. After the loop, the link path is
 * required and a default identity is filled in from the final device kind.
 */
#include "sim/sim_options.h"

#include <charconv>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>

namespace {

// This is its own type, so parseSimOptions catches only parsing errors and turns them into
// messages; any other exception passes through.
struct BadValue : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// This one template serves int, std::uint32_t and double through std::from_chars. The whole text
// must be a number inside [low, high]. For example, "9600x" stops at 'x', "+9600" is refused
// because from_chars takes no plus sign, and "10" for --baud is below 50; all give the same
// message.
template <typename Number> Number number(const std::string& text, Number low, Number high) {
    Number value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high)
        throw BadValue("bad value '" + text + "'");
    return value;
}

// Splits at commas into a sorted set without duplicates and skips empty pieces. So "b,,a,b," gives
// {a, b}, and an empty text gives an empty set.
std::set<std::string> names(const std::string& text) {
    std::set<std::string> result;
    std::stringstream in(text);
    for (std::string name; std::getline(in, name, ',');)
        if (!name.empty())
            result.insert(name);
    return result;
}

// Every piece must be a whole number from 1 up. So "3,1,3" gives {1, 3}, while "0" or "x" throws.
std::set<int> blockNumbers(const std::string& text) {
    std::set<int> result;
    for (const std::string& n : names(text))
        result.insert(number(n, 1, 1 << 30));
    return result;
}

using Setter = std::function<void(SimOptions&, const std::string&)>;

// Built on first use and only read afterwards. Each setter either stores the text or converts and
// range-checks it. A later use of the same option replaces the earlier value, including the
// set-valued ones: "--nak-blocks 1 --nak-blocks 2" leaves only {2}.
const std::map<std::string, Setter>& valueOptions() {
    static const std::map<std::string, Setter> table = {
        {"--link", [](SimOptions& o, const std::string& v) { o.link = v; }},
        {"--device",
         [](SimOptions& o, const std::string& v) {
             // Only these two exact lower-case words pass. "RS" is refused.
             if (v != "rs" && v != "sg")
                 throw BadValue("device must be rs or sg");
             // The default stays rs unless "sg" is given.
             o.signalGenerator = v == "sg";
         }},
        {"--idn", [](SimOptions& o, const std::string& v) { o.idn = v; }},
        {"--serial", [](SimOptions& o, const std::string& v) { o.serial = v; }},
        {"--version", [](SimOptions& o, const std::string& v) { o.version = v; }},
        {"--baud", [](SimOptions& o, const std::string& v) { o.baud = number(v, 50, 4000000); }},
        {"--stop", [](SimOptions& o, const std::string& v) { o.stopBits = number(v, 1, 2); }},
        {"--transcript", [](SimOptions& o, const std::string& v) { o.transcript = v; }},
        {"--result", [](SimOptions& o, const std::string& v) { o.resultFile = v; }},
        {"--image-dir", [](SimOptions& o, const std::string& v) { o.imageDir = v; }},
        {"--missing-constants",
         [](SimOptions& o, const std::string& v) { o.missingConstants = names(v); }},
        {"--nak-blocks",
         [](SimOptions& o, const std::string& v) { o.faults.nakBlocks = blockNumbers(v); }},
        {"--can-block",
         [](SimOptions& o, const std::string& v) { o.faults.canBlock = number(v, 0, 1 << 30); }},
        {"--refuse-batch-end",
         [](SimOptions& o, const std::string& v) {
             // Only these two exact words are accepted.
             if (v != "nak" && v != "can")
                 throw BadValue("must be nak or can");
             // "nak" gives Nak, and the only other word left, "can", gives Cancel.
             o.faults.batchEnd = v == "nak" ? BatchEndRefusal::Nak : BatchEndRefusal::Cancel;
         }},
        {"--hangup-after-block",
         [](SimOptions& o, const std::string& v) {
             // Block numbers start at 1, so 0 cannot be given.
             o.faults.hangupAfterBlock = number(v, 1, 1 << 30);
         }},
        {"--hangup-after-commands",
         [](SimOptions& o, const std::string& v) {
             // The range starts at 1, so the default 0 (never) cannot be given and the option can
             // only turn the hang-up on.
             o.hangupAfterCommands = number(v, 1, 1 << 30);
         }},
        {"--hangup-after-batch-end",
         [](SimOptions& o, const std::string& v) {
             // 0 is accepted, but the default -1 (never) cannot be given, so the option can only
             // turn this fault on.
             o.hangupAfterBatchEndMs = number(v, 0, 600000);
         }},
        {"--hangup-at-baud",
         [](SimOptions& o, const std::string& v) { o.hangupAtBaud = number(v, 50, 4000000); }},
        {"--drop-rate",
         [](SimOptions& o, const std::string& v) { o.dropRate = number(v, 0.0, 1.0); }},
        {"--flip-rate",
         [](SimOptions& o, const std::string& v) { o.flipRate = number(v, 0.0, 1.0); }},
        {"--seed", [](SimOptions& o,
                      const std::string& v) { o.seed = number<std::uint32_t>(v, 0, UINT32_MAX); }},
        {"--late-answers",
         [](SimOptions& o, const std::string& v) { o.lateAnswers = blockNumbers(v); }},
        {"--late-by",
         [](SimOptions& o, const std::string& v) { o.lateByMs = number(v, 0, 600000); }},
        {"--unanswered",
         [](SimOptions& o, const std::string& v) { o.unanswered = blockNumbers(v); }},
        {"--chunk-answers",
         [](SimOptions& o, const std::string& v) { o.chunkAnswers = number(v, 1, 1 << 20); }},
        {"--chunk-gap",
         [](SimOptions& o, const std::string& v) { o.chunkGapMs = number(v, 0, 60000); }},
        {"--reset-delay",
         [](SimOptions& o, const std::string& v) { o.resetDelayMs = number(v, 0, 600000); }},
        {"--boot-delay",
         [](SimOptions& o, const std::string& v) { o.bootDelayMs = number(v, 0, 600000); }},
        {"--start-interval",
         [](SimOptions& o, const std::string& v) {
             // The three loader times share the range 1 to 600000 ms, so none of them can be zero.
             // The number becomes std::chrono::milliseconds directly.
             o.timing.startInterval = std::chrono::milliseconds(number(v, 1, 600000));
         }},
        {"--byte-timeout",
         [](SimOptions& o,
            const std::string&
                v) { o.timing.byteTimeout = std::chrono::milliseconds(number(v, 1, 600000)); }},
        {"--block-timeout",
         [](SimOptions& o,
            const std::string&
                v) { o.timing.blockTimeout = std::chrono::milliseconds(number(v, 1, 600000)); }},
    };
    // parseSimOptions looks this table up twice for every argument that is not a flag, once to
    // find the option and once to compare with end().
    return table;
}

// Bare switches can only set their field to true. Repeating one changes nothing, and none can be
// switched off again.
const std::map<std::string, std::function<void(SimOptions&)>>& flagOptions() {
    static const std::map<std::string, std::function<void(SimOptions&)>> table = {
        {"--line-rate", [](SimOptions& o) { o.lineRate = true; }},
        {"--silent", [](SimOptions& o) { o.silent = true; }},
        {"--silent-loader", [](SimOptions& o) { o.silentLoader = true; }},
        {"--idn-first", [](SimOptions& o) { o.idnFirst = true; }},
        {"--checksum-start", [](SimOptions& o) { o.checksumStart = true; }},
        {"--nak-first-eot", [](SimOptions& o) { o.faults.nakFirstEot = true; }},
    };
    return table;
}

} // namespace

// Walks the arguments once from left to right. For example, "--baud=19200 --stop 2" takes 19200
// from the inline value and 2 from the next argument. The result has Outcome::Run only when no
// BadValue was thrown and no --help was seen.
ParsedOptions parseSimOptions(int argc, char** argv) {
    ParsedOptions parsed;
    SimOptions& o = parsed.options;
    try {
        for (int i = 1; i < argc; ++i) {
            std::string arg = argv[i];
            // --help counts only when it comes before any bad argument, because an earlier error
            // is returned first. It also skips the check for --link.
            if (arg == "--help" || arg == "-h") {
                parsed.outcome = ParsedOptions::Outcome::Help;
                return parsed;
            }
            std::string value;
            // Splits at the first '=', so "--idn=A=B" sets the text "A=B", and "--link=" gives an
            // empty value.
            const auto eq = arg.find('=');
            const bool inlineValue = eq != std::string::npos;
            if (inlineValue) {
                value = arg.substr(eq + 1);
                arg.resize(eq);
            }
            // A flag written with '=' is not taken as a flag. Since no flag name is also a value
            // option, "--silent=1" ends as "unknown option --silent".
            if (const auto flag = flagOptions().find(arg);
                flag != flagOptions().end() && !inlineValue) {
                flag->second(o);
                continue;
            }
            const auto option = valueOptions().find(arg);
            if (option == valueOptions().end())
                throw BadValue("unknown option " + arg);
            // The next argument is taken as the value even when it starts with '-', so "--idn
            // --silent" sets the identity to "--silent".
            if (!inlineValue) {
                // An option at the very end with no value after it is an error.
                if (i + 1 >= argc)
                    throw BadValue(arg + " needs a value");
                value = argv[++i];
            }
            // Adds the option name to the setter's message, for example "--baud: bad value '10'".
            try {
                option->second(o, value);
            } catch (const BadValue& e) {
                throw BadValue(arg + ": " + e.what());
            }
        }
        // Checked only after every argument has been read, so --link may come anywhere. An empty
        // value such as "--link=" also fails here.
        if (o.link.empty())
            throw BadValue("--link is required");
    } catch (const BadValue& e) {
        // Any options already set stay in parsed.options, but the Error outcome tells the caller
        // not to use them.
        parsed.outcome = ParsedOptions::Outcome::Error;
        parsed.error = e.what();
        return parsed;
    }
    // Filled in after the loop, so the default depends on the final --device wherever it appears,
    // and an explicit --idn is kept as it is.
    if (o.idn.empty())
        o.idn = o.signalGenerator ? "SIG ZENTOR SIGNAL GENERATOR,SIM"
                                  : "REF ZENTOR REFERENCE STANDARD,SIM";
    return parsed;
}

// Returns a string literal, which stays valid for the whole run. The defaults it names repeat
// those in SimOptions and the ranges in the tables above, so a change to one needs the same change
// to the other.
const char* simHelpText() {
    return R"(Usage: quorlink-sim --link PATH [options]

Plays a Reference Standard or a Signal Generator on a pseudo-terminal whose slave side is
reachable through the symbolic link PATH. Prints "READY link=PATH pty=/dev/pts/N" when it serves.

Instrument:
  --device rs|sg            device kind (default rs)
  --idn TEXT                answer to *IDN? (default starts with REF or SIG)
  --serial TEXT             answer to SYST:SERN? (default "SN 2041-0815")
  --version TEXT            answer to SYST:VERS? until a new image is loaded (default 9.50)
  --baud N                  the instrument's own baud rate (default 9600)
  --stop 1|2                its stop bits (default 1). On a pty the kernel keeps 8 data bits
                            without parity, so only baud rate and stop bits can be checked.
  --missing-constants A,B   constant names answered with an error text
Commands end with CR LF (a bare LF is taken too) and are answered only while the line runs at
the instrument's own settings: *IDN?, SYST:VERS?, SYST:SERN?, *RST and
SERVice:CONStant? SET,"name" for SET = CONFIG, CALIB and (rs only) RANGE. A constant's value is
FNV-1a (32 bit) of the bytes SET,name modulo 100000, in decimal. Unknown commands are answered
with ERR -113,"Undefined header", unknown constants with ERR -224,"Unknown constant".

Loader (after *RST):
  --reset-delay MS          silence after *RST before the loader asks (default 500)
  --start-interval MS       repeat of the start character while waiting (default 1000)
  --checksum-start          ask with NAK (checksum mode) instead of C (CRC-16)
  --byte-timeout MS         longest gap inside a block, and the quiet time before a NAK
                            (default 1000)
  --block-timeout MS        wait for the next block before a NAK (default 10000)
  --boot-delay MS           time the new firmware needs to start (default 1000)
  --image-dir DIR           write each received file to DIR (folders in names are dropped)
The loader works at 57600 baud, 1 stop bit; bytes at other settings are lost. After a batch
closed with an empty header block the new firmware starts; its version is the digits and points
after the marker QUORLINK-FW-VERSION= in the last file (the old version stays when there are
none). A failed or cancelled batch returns to asking for a new one.

What the instrument sends, it sends at its own settings (the loader's once *RST has started it):
while the other side's line runs at another baud rate or number of stop bits, each byte arrives
as an unreadable one (high bit set), as garbage does on a real line.

Timing:
  --line-rate               bytes take 10 bit times each way at the line's current baud rate

Faults:
  --silent                  answers nothing, not even *RST
  --silent-loader           the loader never asks and ignores everything
  --nak-blocks N,M          answer data blocks N, M with NAK once although they are intact
  --can-block N             answer data block N with CAN CAN (0: the file header)
  --nak-first-eot           answer the first EOT of each file with NAK
  --refuse-batch-end nak|can
                            answer the empty header block that closes the batch with NAK each
                            time it comes, or with CAN CAN; the batch then never closes
  --hangup-after-block N    close the pty (and remove the link) when data block N has arrived
  --hangup-after-commands N close the pty (and remove the link) when text command N has
                            arrived, before it is answered (counted from 1 over every command)
  --hangup-after-batch-end MS
                            close the pty (and remove the link) MS ms after the ACK of the
                            block that closes a batch has been written (a USB bridge that goes
                            when the new firmware starts)
  --hangup-at-baud B        close the pty (and remove the link) when the other side has set
                            the line to B baud
  --drop-rate R             lose each byte sent to the loader with probability R
  --flip-rate R             flip one bit of each byte sent to the loader with probability R
  --seed S                  seed of the drops and flips (default 1)
  --late-answers N,M        answer text commands N, M (counted from 1 over every command)
                            late; the answers of the commands after them wait their turn
  --late-by MS              ... by this much (default 4000)
  --unanswered N,M          never answer text commands N, M (counted from 1 over every
                            command); the commands after them are answered as usual
  --idn-first               answer *IDN? at once, ahead of late answers and those waiting
                            behind them, as a firmware that handles slow queries in a task
                            of their own
  --chunk-answers N         send answers in chunks of N bytes ...
  --chunk-gap MS            ... with this gap between chunks (default 50)

Reports:
  --transcript FILE         everything received and done, one event per line:
                            "<seconds since start> <event>", e.g. 1.250 rx "*IDN?"
  --result FILE             the result lines, also printed to standard output

At the end of each batch one line (block numbers count data blocks from 1):
  RESULT status=S file=NAME size=N announced=N crc32=HEX blocks=N naks=N mode=crc|checksum
         version=TEXT
status is ok, short (fewer bytes than announced), sender-cancelled, receiver-cancelled, failed
(too many errors or a block out of sequence) or hangup. file, size, announced and crc32 describe
the last file of the batch (file=- size=0 when there was none; announced=-1 when its header
named no size), version the new firmware's version (- when it stays). Bytes outside the
printable ASCII range and '%' in the name are written as %XX.

Exit status: 0 after SIGINT, SIGTERM or a hang-up, 2 for bad options, 1 when the pty or the link
cannot be made.
)";
}
