/*
 * Draws a label's text cut off on the right with an ellipsis when it is too wide, while text()
 * keeps the whole string. ShownText and paintEvent both measure against TextArea, the contents
 * rectangle less the margin, so the cut matches where the text is drawn.
 */
#include "app/elided_label.h"

#include <QPainter>
#include <QStyle>

QRect TElidedLabel::TextArea() const {
    const int m = margin();
    return contentsRect().adjusted(m, m, -m, -m);
}

QString TElidedLabel::ShownText() const {
    return fontMetrics().elidedText(text(), Qt::ElideRight, TextArea().width());
}

void TElidedLabel::paintEvent(QPaintEvent* event) {
    const QString shown = ShownText();
    // Text that fits is painted by QLabel as usual. Otherwise the frame and the cut text are drawn
    // here with the label's alignment, palette, enabled state and foreground role.
    if (shown == text()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    drawFrame(&painter);
    style()->drawItemText(&painter, TextArea(),
                          QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                          isEnabled(), shown, foregroundRole());
}
