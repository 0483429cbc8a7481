// The main window's settings: loaded while the window is built, saved when it closes.

#include "app/file_locations.h"
#include "app/form_quorlink.h"
#include "app/message_box.h"
#include "serial/com_port_table.h"

#include <QCloseEvent>

#include <exception>

void TForm_Quorlink::LoadSettings() {
    const std::string path = SettingsFilePath();
    SettingsFile = std::make_unique<CSettingsFile>(path);
    SettingsFile->Load(Serial, PortSetup);
    ComPortTable::Global().SetOverrides(ReadPortOverrides(path));
}

void TForm_Quorlink::FormClose() {
    if (SettingsFile) {
        try {
            SettingsFile->Save();
        } catch (const std::exception&) {
            ShowMessageBox(this, QMessageBox::Critical,
                           QStringLiteral("Error: The INI file could not be saved."));
        }
    }
    SettingsFile.reset();
    PortNames.clear();
    VaComm.Close();
}

void TForm_Quorlink::closeEvent(QCloseEvent* event) {
    FormClose();
    QMainWindow::closeEvent(event);
}

PORT_SETUP& TForm_Quorlink::PortSetupOf(int n) {
    return n >= 0 && n <= kHighestPortNumber ? PortSetup[n] : PortSetup[0];
}

bool TForm_Quorlink::PortSetupStored(int n) const {
    return SettingsFile && SettingsFile->PortSetupStored(n);
}

void TForm_Quorlink::BindPortSetup(int n, const PORT_SETUP& row) {
    if (SettingsFile)
        SettingsFile->BindPortSetup(PortSetup, n, row);
    else
        PortSetupOf(n) = row;
}
