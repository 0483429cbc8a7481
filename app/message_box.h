#pragma once
// Every question and error box of the program goes through ShowMessageBox, so
// that tests can answer it without a box on the screen.

#include <QMessageBox>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>

class QWidget;

struct MessageBoxRequest {
    QMessageBox::Icon Icon;
    QString Text;
    QMessageBox::StandardButtons Buttons;
};

// Answers a box instead of the user; an empty answerer shows real boxes.
using MessageBoxAnswerer = std::function<QMessageBox::StandardButton(const MessageBoxRequest&)>;
void SetMessageBoxAnswerer(MessageBoxAnswerer answerer);

// The answerer of a run without any display, where nobody could answer a box: the text goes to
// standard error and the box is answered as Escape would (Cancel, No or OK, whichever it has).
QMessageBox::StandardButton AnswerOnStandardError(const MessageBoxRequest& request);

// Shows a modal box centred on mainWindow (on the screen when null) and
// returns the button pressed.
QMessageBox::StandardButton ShowMessageBox(QWidget* mainWindow, QMessageBox::Icon icon,
                                           const QString& text,
                                           QMessageBox::StandardButtons buttons = QMessageBox::Ok);

// Top-left corner of a box of boxSize centred on mainWindow.
QPoint CentredBoxPosition(const QRect& mainWindow, const QSize& boxSize);
