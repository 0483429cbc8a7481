#pragma once
// The port settings dialog: shows the serial port component's line settings and, on OK, writes
// the chosen ones back to it. Only the baud rate can be changed; the other lists are shown
// disabled.

#include "serial/va_comm.h"

#include <QDialog>

#include <memory>

namespace Ui {
class TForm_PortSettings;
}

class TForm_PortSettings : public QDialog {
    Q_OBJECT
public:
    TForm_PortSettings(QWidget* owner, TVaComm& comm);
    ~TForm_PortSettings() override;

    std::unique_ptr<Ui::TForm_PortSettings> ui;

    // Shows what the system calls the port's device (an adapter's by-id name: maker, product,
    // serial number) under the buttons; nothing for an empty text.
    void ShowPortDescription(const QString& description);

public slots:
    void BitBtn_OKClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();

    TVaComm& FComm;
};
