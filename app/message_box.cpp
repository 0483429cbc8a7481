/*
 * Every message box of the program goes through ShowMessageBox: when an answerer has been set, the
 * request goes to it and nothing is shown; otherwise a modal box titled after its icon, with plain
 * text, is run and centred on the main window once its size is known. AnswerOnStandardError is one
 * such answerer: it prints the caption and the text to standard error and picks the first of
 * Cancel, No and Ok that the box offers.
 */
#include "app/message_box.h"

#include "app/run_report.h"

#include <QWidget>

#include <cstdio>

namespace {

// Function-local static, built on first use; it stays empty until SetMessageBoxAnswerer is called,
// and while it is empty ShowMessageBox shows real boxes.
MessageBoxAnswerer& Answerer() {
    static MessageBoxAnswerer answerer;
    return answerer;
}

QString CaptionFor(QMessageBox::Icon icon) {
    switch (icon) {
    case QMessageBox::Warning:
        return QStringLiteral("Warning");
    case QMessageBox::Critical:
        return QStringLiteral("Error");
    case QMessageBox::Question:
        return QStringLiteral("Confirm");
    default:
        return QStringLiteral("Information");
    }
}

// QMessageBox settles its size only while it is being shown, so the box is
// centred then.
class CentredMessageBox : public QMessageBox {
public:
    CentredMessageBox(QWidget* mainWindow, QMessageBox::Icon icon, const QString& text,
                      QMessageBox::StandardButtons buttons)
        : QMessageBox(icon, CaptionFor(icon), text, buttons, mainWindow), FMainWindow(mainWindow) {
        // Texts name files and carry system errors: never taken for markup.
        setTextFormat(Qt::PlainText);
    }

protected:
    void showEvent(QShowEvent* event) override {
        QMessageBox::showEvent(event);
        if (FMainWindow != nullptr)
            move(CentredBoxPosition(FMainWindow->frameGeometry(), frameGeometry().size()));
    }

private:
    QWidget* FMainWindow;
};

} // namespace

void SetMessageBoxAnswerer(MessageBoxAnswerer answerer) {
    Answerer() = std::move(answerer);
}

QMessageBox::StandardButton AnswerOnStandardError(const MessageBoxRequest& request) {
    EndProgressLine();
    std::fprintf(stderr, "%s: %s\n", qPrintable(CaptionFor(request.Icon)),
                 qPrintable(request.Text));
    // Order matters: Yes|No gives No, Ok|Cancel gives Cancel, and Abort alone gives NoButton.
    for (const QMessageBox::StandardButton escape :
         {QMessageBox::Cancel, QMessageBox::No, QMessageBox::Ok}) {
        if (request.Buttons & escape)
            return escape;
    }
    return QMessageBox::NoButton;
}

QMessageBox::StandardButton ShowMessageBox(QWidget* mainWindow, QMessageBox::Icon icon,
                                           const QString& text,
                                           QMessageBox::StandardButtons buttons) {
    if (Answerer())
        return Answerer()(MessageBoxRequest{icon, text, buttons});

    CentredMessageBox box(mainWindow, icon, text, buttons);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

QPoint CentredBoxPosition(const QRect& mainWindow, const QSize& boxSize) {
    // Half the box's size is subtracted from the window's centre: an 800x600 window at (100,50)
    // and a 200x100 box give (400,300).
    return {mainWindow.left() + mainWindow.width() / 2 - boxSize.width() / 2,
            mainWindow.top() + mainWindow.height() / 2 - boxSize.height() / 2};
}
