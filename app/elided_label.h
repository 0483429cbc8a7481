#pragma once
// A one-line label for text from outside, which may be longer than the room the window has for
// it: what does not fit is cut off with "…" when drawn. text() stays the whole text, since the
// program reads it back; whoever sets the text shows it whole in the tool tip.

#include <QLabel>

class TElidedLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

    // The text as drawn at the label's present width.
    QString ShownText() const;
    // Where the text is drawn.
    QRect TextArea() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};
