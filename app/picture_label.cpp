/*
 * Emits clicked on a left-button release inside the label and doubleClicked on a left
 * double-click, after QLabel's own handling.
 */
#include "app/picture_label.h"

#include <QMouseEvent>

void TPictureLabel::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

void TPictureLabel::mouseDoubleClickEvent(QMouseEvent* event) {
    QLabel::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton)
        emit doubleClicked();
}
