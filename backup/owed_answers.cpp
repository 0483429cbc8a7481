#include "backup/owed_answers.h"

#include <algorithm>
#include <utility>

using Kind = OwedAnswers::Verdict::Kind;

OwedAnswers::OwedAnswers(std::string identificationLine)
    : identification_(std::move(identificationLine)) {}

void OwedAnswers::CheckSent() {
    nameWindow_ = false;
    complete_ = false;
    lines_.clear();
}

void OwedAnswers::QuerySent() {
    CheckSent();
    nameWindow_ = true;
}

OwedAnswers::Verdict OwedAnswers::LineArrived(const std::optional<std::string>& line) {
    if (complete_)
        return {};
    lines_.push_back(line);
    // A check window owes one line, but stale answers of an earlier exchange may come on either
    // side of it: it is over only when the line has been quiet.
    if (!nameWindow_ || lines_.size() != 2)
        return {};
    // The query's answer and the marker's, in either order. A value that reads like the
    // identification line is told from the marker only by there being two of them.
    const bool firstIsMarker = lines_[0] == identification_;
    if (!firstIsMarker && lines_[1] != identification_)
        return {};
    complete_ = true;
    const std::optional<std::string>& answer = firstIsMarker ? lines_[1] : lines_[0];
    if (!answer)
        return {Kind::NotAvailable, {}};
    return {Kind::Answer, *answer};
}

OwedAnswers::Identity OwedAnswers::Close() {
    if (lines_.empty())
        return Identity::None;
    const bool shown =
        std::ranges::find(lines_, std::optional<std::string>(identification_)) != lines_.end();
    return shown ? Identity::Shown : Identity::Other;
}

std::optional<std::string> OwedAnswers::LoneLine() const {
    if (!nameWindow_ || lines_.size() != 1 || lines_[0] == identification_)
        return std::nullopt;
    return lines_[0];
}
