/*
 * Gives a test the main window on a settings file in the fixture's own temporary folder, with
 * every message box answered Ok and recorded in MessageBoxes instead of shown. The constructor
 * points QUORLINK_INI at that file and installs the answerer. The destructor undoes both and
 * clears the global port overrides, after destroying the window. Tests write the file, open and
 * close the window, then read back stored values or the list of section and key names.
 */
#include "window_fixture.h"

#include "app/splash_screen.h"
#include "serial/com_port_table.h"
#include "support/ini_document.h"

#include <QApplication>
#include <QFile>
#include <QtTest>

// FDir is declared before FSettingsPath, so the temporary folder already exists when its path is
// taken here.
WindowFixture::WindowFixture() : FSettingsPath(FDir.filePath(QStringLiteral("Quorlink.ini"))) {
    UseSettingsPath(FSettingsPath);
    SetMessageBoxAnswerer([this](const MessageBoxRequest& request) {
        MessageBoxes.append(request);
        return QMessageBox::Ok;
    });
}

WindowFixture::~WindowFixture() {
    // The window goes first, while the answerer and the settings variable are still in place, so
    // whatever its destruction does still reaches the fixture's recorder and file.
    FWindow.reset();
    SetMessageBoxAnswerer({});
    ComPortTable::Global().SetOverrides({});
    qunsetenv("QUORLINK_INI");
}

void WindowFixture::UseSettingsPath(const QString& path) {
    FSettingsPath = path;
    qputenv("QUORLINK_INI", QFile::encodeName(path));
}

void WindowFixture::WriteSettings(const QByteArray& text) const {
    QFile file(FSettingsPath);
    // QVERIFY returns from this void function on failure, and the test is then marked failed;
    // Truncate replaces whatever the file held.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

QByteArray WindowFixture::ReadSettings() const {
    QFile file(FSettingsPath);
    // A missing or unreadable file reads as empty text, so StoredValue then finds no key.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString WindowFixture::DeviceFile(const QString& name) const {
    // FDevices is mutable so that this const method can keep each new pseudo-terminal alive until
    // the fixture ends; every call adds one more pair.
    FDevices.push_back(std::make_unique<PtyPair>());
    const QString link = FDir.filePath(name);
    if (!QFile::link(FDevices.back()->SlavePath(), link))
        qFatal("cannot create %s", qPrintable(link));
    return link;
}

std::optional<std::string> WindowFixture::StoredValue(const char* section,
                                                      const std::string& key) const {
    return IniDocument::Lookup(ReadSettings().toStdString(), section, key);
}

QStringList WindowFixture::SectionsAndKeys() const {
    QStringList names;
    // Spaces before '=' are kept: the line "Baud=9600" gives "Baud", "Baud = 9600" gives "Baud ".
    // Lines with neither a bracket nor '=' are skipped.
    for (const QByteArray& line : ReadSettings().split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.startsWith('['))
            names.append(QString::fromLatin1(trimmed));
        else if (trimmed.contains('='))
            names.append(QString::fromLatin1(trimmed.left(trimmed.indexOf('='))));
    }
    return names;
}

TForm_Quorlink& WindowFixture::OpenWindow() {
    // The new window is built before the unique_ptr deletes any previous one.
    FWindow = std::make_unique<TForm_Quorlink>();
    return *FWindow;
}

void WindowFixture::CloseWindow() {
    // The window is shown so that close() takes the normal close path; OpenWindow must have been
    // called first.
    FWindow->show();
    FWindow->close();
}

bool WindowFixture::SettingsEntryEnabled() {
    FWindow->Panel2ContextPopup(QPoint());
    const bool enabled = FWindow->ui->Settings1->isEnabled();
    // The context menu's pop-up is closed again so that it does not stay open into the next step.
    if (QWidget* popup = QApplication::activePopupWidget())
        popup->close();
    return enabled;
}

TSplashScreen* ShownSplashScreen() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* splash = qobject_cast<TSplashScreen*>(widget); splash && splash->isVisible())
            return splash;
    }
    return nullptr;
}
