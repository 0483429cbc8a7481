#include "backup/owed_answers.h"

#include <utility>

using Kind = OwedAnswers::Verdict::Kind;

OwedAnswers::OwedAnswers(std::string identificationLine)
    : identification_(std::move(identificationLine)) {}

void OwedAnswers::QuerySent() {
    owed_.push_back(Owed::Query);
    currentPending_ = true;
}

void OwedAnswers::GaveUp() {
    currentPending_ = false;
}

bool OwedAnswers::Direct() const {
    return currentPending_ && !markerOwed_ && owed_.size() == 1;
}

OwedAnswers::Verdict OwedAnswers::LineArrived(const std::optional<std::string>& line) {
    if (markerOwed_ && line && !identification_.empty() && *line == identification_)
        return SettleToMarker();
    if (owed_.empty())
        return {}; // nothing asked for: no answer
    if (!markerOwed_ && owed_.size() == 1) {
        owed_.pop_front();
        // A query given up gets no value from its late answer.
        if (!currentPending_)
            return {};
        currentPending_ = false;
        return line ? Verdict{Kind::Answer, *line} : Verdict{Kind::NotAvailable, {}};
    }
    ++unplacedLines_;
    lastUnplaced_ = line;
    if (markerOwed_)
        return {};
    markerOwed_ = true;
    owed_.push_back(Owed::Marker);
    return {Kind::SendMarker, {}};
}

// Every query before the marker has had its line or never will: with as many lines as queries,
// the last line is the last query's answer.
OwedAnswers::Verdict OwedAnswers::SettleToMarker() {
    int queries = 0;
    for (; owed_.front() == Owed::Query; owed_.pop_front())
        ++queries;
    owed_.pop_front();
    const int lines = std::exchange(unplacedLines_, 0);
    const std::optional<std::string> last = std::exchange(lastUnplaced_, std::nullopt);
    markerOwed_ = false;
    // A query sent after the marker is the current one; its answer is still to come.
    if (!currentPending_ || !owed_.empty())
        return {};
    currentPending_ = false;
    if (lines == queries && last)
        return {Kind::Answer, *last};
    return {Kind::NotAvailable, {}};
}
