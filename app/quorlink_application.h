#pragma once
// The application object. An exception that escapes an event handler is shown
// in an error box centred on the main form; the handler's remaining steps are
// skipped and the program goes on.

#include <QApplication>
#include <QPointer>

class TQuorlinkApplication : public QApplication {
    Q_OBJECT
public:
    TQuorlinkApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    void SetMainForm(QWidget* form) { FMainForm = form; }
    QWidget* MainForm() const { return FMainForm; }

private:
    QPointer<QWidget> FMainForm;
};

// Shows an exception's message the way the application object does.
void ShowExceptionMessage(QWidget* mainForm, const char* message);
