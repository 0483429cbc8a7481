// The main window's settings: loaded while the window is built, saved when it closes.

#include "app/command_line.h"
#include "app/file_locations.h"
#include "app/form_quorlink.h"
#include "app/message_box.h"
#include "app/program_state.h"
#include "app/quorlink_application.h"
#include "serial/com_port_table.h"

#include <QCloseEvent>

#include <cstdio>
#include <exception>

void TForm_Quorlink::LoadSettings() {
    SettingsFile = std::make_unique<CSettingsFile>(SettingsFilePath());
    try {
        SettingsFile->Load(Serial, PortSetup);
        ComPortTable::Global().SetOverrides(SettingsFile->PortOverrides());
    } catch (const std::exception& error) {
        // The program goes on with the defaults and leaves the file alone: saving the defaults
        // over it would lose what it holds.
        SettingsFile.reset();
        Serial = SERIAL{};
        PortSetup.fill(PORT_SETUP{});
        // An unattended run has nobody to answer a box.
        if (NamedFirmwarePath(CommandLineTokens).empty())
            ShowExceptionMessage(this, error.what());
        else
            std::fprintf(stderr, "%s\n", error.what());
    }
}

void TForm_Quorlink::FormClose() {
    if (SettingsFile) {
        try {
            SettingsFile->Save();
        } catch (const std::exception& error) {
            const QString text = QStringLiteral("Error: The INI file could not be saved.");
            if (ClosingOnSignal)
                std::fprintf(stderr, "%s (%s)\n", qPrintable(text), error.what());
            else
                ShowMessageBox(this, QMessageBox::Critical, text);
        }
    }
    SettingsFile.reset();
    PortNames.clear();
    Port.Comm().Close();
    Port.ReleaseRunLock();
}

void TForm_Quorlink::closeEvent(QCloseEvent* event) {
    // The readout's handler still holds the settings and the port; a transfer being cancelled
    // closes the window at its end.
    if (State() == WindowState::ReadingOut || FUpload.ClosingAfterTransfer()) {
        event->ignore();
        return;
    }
    // An unattended run leaves the settings file as it was; its transfer is cancelled, and the
    // run ends when the cancel has gone out.
    if (!FirmwarePath.empty()) {
        FUnattendedRun.StopUnattendedRun("the window was closed");
        QMainWindow::closeEvent(event);
        return;
    }
    EnterClosing();
    if (FUpload.TransferActive()) {
        // The loader must not be left waiting in the middle of the batch: the cancel goes out
        // before the port closes.
        FUpload.CancelForClose();
        event->ignore();
        return;
    }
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
