#pragma once
// Which name a line from the instrument answers. Each name's query goes out with "*IDN?" behind
// it as a marker, and the next query only once this window is over: when both lines have come,
// or when the line has been quiet after the name was given up. The instrument may answer in order
// or answer "*IDN?" ahead of an answer it still owes; either way, as long as every answer comes
// before its window is over, the window's lines are the answers to its own two queries, and the
// name's value is the line that is not the identification line (or, if both are, that line). A
// window's lines that do not prove this leave the name "Not Available".

#include <optional>
#include <string>
#include <vector>

class OwedAnswers {
public:
    // The instrument's answer to "*IDN?", as the window identified it.
    explicit OwedAnswers(std::string identificationLine);

    // "*IDN?" alone went out: the readout's start, or a check of the instrument on the line.
    void CheckSent();
    // A name's query went out, and "*IDN?" behind it.
    void QuerySent();

    struct Verdict {
        enum class Kind {
            Nothing,      // the name's value is not known yet
            Answer,       // the name's answer is `text`, and the window is complete
            NotAvailable, // the window is complete, but the answer was a line too long to keep
        };
        Kind kind = Kind::Nothing;
        std::string text;
    };
    // A complete line, without its line end; nothing for a line too long to keep.
    Verdict LineArrived(const std::optional<std::string>& line);
    // Every line the window owes has come: the next query may go out at once.
    bool Complete() const { return complete_; }

    // What the window's lines said about the instrument.
    enum class Identity {
        Shown, // the identification line came
        Other, // lines came, none of them the identification line
        None,  // nothing came
    };
    // The window is over.
    Identity Close();
    // A name's window over without the marker's answer, with one line: that line is the name's
    // answer if the instrument is still the one shown, which a check then tells.
    std::optional<std::string> LoneLine() const;

private:
    const std::string identification_;
    bool nameWindow_ = false;
    bool complete_ = false;
    std::vector<std::optional<std::string>> lines_;
};
