/*
 * Wraps every event delivery in a try block, so an exception from a handler becomes a critical box
 * on the main form instead of ending the program.
 */
#include "app/quorlink_application.h"

#include "app/message_box.h"

#include <exception>

TQuorlinkApplication::TQuorlinkApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TQuorlinkApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ShowExceptionMessage(FMainForm, error.what());
    } catch (...) {
        ShowExceptionMessage(FMainForm, "Unknown error.");
    }
    // Reached only after an exception: the event counts as not handled.
    return false;
}

void ShowExceptionMessage(QWidget* mainForm, const char* message) {
    ShowMessageBox(mainForm, QMessageBox::Critical, QString::fromLocal8Bit(message));
}
