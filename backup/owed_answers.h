#pragma once
// Which query a line from the instrument answers. The instrument answers every query with one
// line, in order, but an answer may come after its query was given up, with the answers of the
// later queries behind it. Then a line cannot be told by counting alone (a query that never got
// an answer would shift every later one), so "*IDN?" is sent as a marker: its answer, the
// identification line, comes after every answer still owed, and the number of lines before it
// says whether each line is known to be its query's answer.

#include <deque>
#include <optional>
#include <string>

class OwedAnswers {
public:
    // The instrument's answer to "*IDN?"; empty when unknown, and then no line is placed once an
    // answer has been given up.
    explicit OwedAnswers(std::string identificationLine);

    // A query went out; it is the current one until its value is decided.
    void QuerySent();
    // The current query's value is "Not Available"; its answer is still owed.
    void GaveUp();

    // Bytes arriving now can only be the current query's answer.
    bool Direct() const;

    struct Verdict {
        enum class Kind {
            Nothing,      // the line was not the current query's answer
            SendMarker,   // ... and "*IDN?" must go out now
            Answer,       // the current query's answer is `text`
            NotAvailable, // the current query's answer cannot be told
        };
        Kind kind = Kind::Nothing;
        std::string text;
    };
    // A complete line, without its line end; nothing for a line too long to keep.
    Verdict LineArrived(const std::optional<std::string>& line);

private:
    enum class Owed { Query, Marker };
    Verdict SettleToMarker();

    const std::string identification_;
    std::deque<Owed> owed_;
    bool currentPending_ = false;
    bool markerOwed_ = false;
    // Lines since the last settled marker that could not be placed, and the latest of them.
    int unplacedLines_ = 0;
    std::optional<std::string> lastUnplaced_;
};
