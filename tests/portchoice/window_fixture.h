#pragma once
// The main window on a settings file of the test's own, with the message boxes answered and
// recorded instead of shown.

#include "app/form_quorlink.h"
#include "app/message_box.h"
#include "tests/common/pty_pair.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class TSplashScreen;

// The splash screen a window being made shows; null when none is shown.
TSplashScreen* ShownSplashScreen();

class WindowFixture {
public:
    WindowFixture();
    ~WindowFixture();

    QString SettingsPath() const { return FSettingsPath; }
    // Settings files elsewhere (a folder that does not exist, ...).
    void UseSettingsPath(const QString& path);
    void WriteSettings(const QByteArray& text) const;
    QByteArray ReadSettings() const;
    // A link to a pseudo-terminal standing in for a serial device that is present (PORTS lists
    // only terminals that are there); the terminal lives as long as the fixture.
    QString DeviceFile(const QString& name) const;
    // The value as the file holds it; nothing when the key is absent.
    std::optional<std::string> StoredValue(const char* section, const std::string& key) const;
    // "[section]" and key names of the file, in file order.
    QStringList SectionsAndKeys() const;

    TForm_Quorlink& OpenWindow();
    TForm_Quorlink& Window() { return *FWindow; }
    // Closes the window as the user does, which saves the settings.
    void CloseWindow();
    // Whether the port panel's pop-up menu offers "Settings...".
    bool SettingsEntryEnabled();

    QList<MessageBoxRequest> MessageBoxes;

private:
    QTemporaryDir FDir;
    QString FSettingsPath;
    mutable std::vector<std::unique_ptr<PtyPair>> FDevices;
    std::unique_ptr<TForm_Quorlink> FWindow;
};
