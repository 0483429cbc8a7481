// The port settings dialog and what the main window records after it.

#include "serial/com_port_table.h"
#include "app/form_port_settings.h"
#include "tests/common/shown_text.h"
#include "ui_form_port_settings.h"
#include "window_fixture.h"

#include <QtTest>

#include <functional>
#include <memory>

// Drives the port settings dialog through the main window that WindowFixture builds, then checks
// what the window keeps afterwards: the session's baud rate, the settings label and its bold face,
// the PortSetup row, and the COM keys saved when the window closes. The dialog runs modally inside
// the click that opens it, so each test arms WhenDialogOpens first and only then clicks the button
// or triggers the menu action. A 10 ms timer waits until the dialog is the active modal widget and
// then answers it, and closing the dialog returns control to the click. Each test gets a new
// fixture, and cleanup destroys it so no window outlives the test.
class TestPortSettingsDialog : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup() { FFixture.reset(); }

    void opensWithTheComponentSettings();
    void confirmedSettingsAreRecorded_data();
    void confirmedSettingsAreRecorded();
    void withoutAPortEntryZeroIsUsed();
    void confirmedTwiceTheKeysAreWrittenOnce();
    void showsTheAdaptersByIdName();

private:
    // COM7 chosen at start, its keys in section COM as given, signal generator selected.
    TForm_Quorlink& OpenWindow(const QByteArray& comKeys);
    // Runs answer on the dialog once it is open.
    void WhenDialogOpens(std::function<void(TForm_PortSettings&)> answer);
    // Picks the given baud entry and confirms with OK, opening the dialog through the line setup
    // button.
    void ChooseBaudAndConfirm(const QString& baud);

    std::unique_ptr<WindowFixture> FFixture;
};

void TestPortSettingsDialog::init() {
    FFixture = std::make_unique<WindowFixture>();
}

TForm_Quorlink& TestPortSettingsDialog::OpenWindow(const QByteArray& comKeys) {
    // PORTS ties number 7 to a device file from the fixture, PORT makes 7 the port chosen at
    // start, and comKeys follow under COM; an empty comKeys means a port with no stored settings.
    FFixture->WriteSettings(
        "[PORTS]\nCOM7=" + QFile::encodeName(FFixture->DeviceFile("port-seven")) +
        "\n[PORT]\nPort=7\n[COM]\n" + comKeys);
    TForm_Quorlink& window = FFixture->OpenWindow();
    window.ui->ComboBox_Device->setCurrentIndex(1);
    return window;
}

void TestPortSettingsDialog::WhenDialogOpens(std::function<void(TForm_PortSettings&)> answer) {
    // The timer is parented to the test object. The lambda captures poll and answer by value, so
    // both live on after this function returns.
    auto* poll = new QTimer(this);
    poll->setInterval(10);
    connect(poll, &QTimer::timeout, this, [poll, answer] {
        // The dialog is created inside the click's handler and never handed back, so it is found
        // as the active modal widget. qobject_cast yields null until that widget is a
        // TForm_PortSettings.
        auto* dialog = qobject_cast<TForm_PortSettings*>(QApplication::activeModalWidget());
        if (dialog == nullptr)
            return;
        // The timer is stopped before answering so it cannot fire again while the dialog is
        // closing. It is deleted later because this code runs inside the timer's own timeout
        // signal.
        poll->deleteLater();
        poll->stop();
        answer(*dialog);
    });
    poll->start();
}

void TestPortSettingsDialog::ChooseBaudAndConfirm(const QString& baud) {
    WhenDialogOpens([baud](TForm_PortSettings& dialog) {
        dialog.ui->ComboBoxBaudRate->setCurrentText(baud);
        dialog.ui->BitBtn_OK->click();
    });
    // The click stays in the dialog's modal loop until the armed answer closes the dialog.
    FFixture->Window().ui->AdvGlowButton_ComTestLineSetup->click();
}

void TestPortSettingsDialog::opensWithTheComponentSettings() {
    TForm_Quorlink& window = OpenWindow("");
    QStringList shown;
    // One flag per list, filled in the loop's order: baud, data bits, parity, stop bit.
    bool listsEnabled[4] = {};
    WhenDialogOpens([&](TForm_PortSettings& dialog) {
        const Ui::TForm_PortSettings& ui = *dialog.ui;
        int i = 0;
        for (QComboBox* list :
             {ui.ComboBoxBaudRate, ui.ComboBoxDataBit, ui.ComboBoxParity, ui.ComboBoxStopBit}) {
            shown << list->currentText();
            listsEnabled[i++] = list->isEnabled();
        }
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Port Settings"));
        // Rejecting closes the dialog without applying anything.
        dialog.reject();
    });
    window.ui->AdvGlowButton_ComTestLineSetup->click();

    // A port with no stored keys shows 57600, 8, None, 1, and only the baud list is enabled.
    QCOMPARE(shown, (QStringList{"57600", "8", "None", "1"}));
    QVERIFY(listsEnabled[0]);
    QVERIFY(!listsEnabled[1] && !listsEnabled[2] && !listsEnabled[3]);
}

void TestPortSettingsDialog::confirmedSettingsAreRecorded_data() {
    QTest::addColumn<QByteArray>("comKeys");
    QTest::addColumn<QString>("choice"); // baud entry to pick, empty for none
    QTest::addColumn<QString>("close");  // "OK", "Enter", "Cancel" or "Escape"
    QTest::addColumn<int>("rate");       // the component's code afterwards
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<QString>("saved"); // BaudRate7 in the file at the end, empty when absent

    // 19200 differs from the defaults, so the row is bound, the label turns bold and BaudRate7 is
    // saved. 57600 8N1 equals the defaults on an unstored port, so nothing is bound or saved. A
    // port that already has keys is still recorded when it goes back to 57600.
    QTest::newRow("19200 on an unstored port is bound")
        << QByteArray() << "19200"
        << "OK" << int(br19200) << "19200" << true << "19200";
    QTest::newRow("57600 8N1 on an unstored port binds nothing")
        << QByteArray() << "57600"
        << "Enter" << int(br57600) << "57600" << false << "";
    QTest::newRow("stored port back to 57600 is recorded")
        << QByteArray("BaudRate7=19200\n") << "57600"
        << "OK" << int(br57600) << "57600" << false << "57600";
    QTest::newRow("Cancel changes nothing")
        << QByteArray("BaudRate7=19200\n") << "115200"
        << "Cancel" << int(br19200) << "19200" << true << "19200";
    QTest::newRow("Escape changes nothing") << QByteArray() << "115200"
                                            << "Escape" << int(br57600) << "57600" << false << "";
    // 14400 has no entry: none is selected and OK keeps the rate.
    QTest::newRow("14400 is kept") << QByteArray("BaudRate7=14400\n") << ""
                                   << "OK" << int(br14400) << "14400" << true << "14400";
}

void TestPortSettingsDialog::confirmedSettingsAreRecorded() {
    QFETCH(QByteArray, comKeys);
    QFETCH(QString, choice);
    QFETCH(QString, close);
    QFETCH(int, rate);
    QFETCH(QString, label);
    QFETCH(bool, bold);
    QFETCH(QString, saved);

    TForm_Quorlink& window = OpenWindow(comKeys);
    // Puts a message in the panel so the test can see that closing the dialog, by any button or
    // key, clears it.
    window.ui->StatusBar1->SetPanel(TPanelStatusBar::MessagePanel, "old message", MessageImage);
    WhenDialogOpens([&](TForm_PortSettings& dialog) {
        if (!choice.isEmpty())
            dialog.ui->ComboBoxBaudRate->setCurrentText(choice);
        if (close == "OK")
            dialog.ui->BitBtn_OK->click();
        else if (close == "Cancel")
            dialog.ui->BitBtn_Cancel->click();
        else
            QTest::keyClick(&dialog, close == "Enter" ? Qt::Key_Return : Qt::Key_Escape);
    });
    // The Settings1 menu action opens the same dialog as the line setup button.
    window.ui->Settings1->trigger();

    QCOMPARE(window.ui->StatusBar1->PanelText(TPanelStatusBar::MessagePanel), QString());
    QCOMPARE(int(window.PortSession().Comm().Baudrate()), rate);
    QCOMPARE(window.ui->Label_PortSettings->text(), label);
    QCOMPARE(window.ui->Label_PortSettings->font().bold(), bold);
    // The row's rate equals the label's number, for example 14400 in the row where no list entry
    // matched and OK kept the stored rate.
    QCOMPARE(window.PortSetup[7].BaudRate, label.toInt());

    // Keys are written only when the window closes, so the stored value is read after CloseWindow.
    FFixture->CloseWindow();
    const auto value = FFixture->StoredValue("COM", "BaudRate7");
    QCOMPARE(value ? QString::fromStdString(*value) : QString(), saved);
    // A port bound in this run also gets Device7, stored as 1, the same value as the device index
    // set in OpenWindow.
    if (!saved.isEmpty() && comKeys.isEmpty())
        QCOMPARE(FFixture->StoredValue("COM", "Device7"), std::string("1"));
}

void TestPortSettingsDialog::withoutAPortEntryZeroIsUsed() {
    // With no settings written, no port is listed and the port list shows NONE, so the dialog
    // edits row 0.
    TForm_Quorlink& window = FFixture->OpenWindow();
    QCOMPARE(window.ui->ComboBox_ComTest->currentText(), QStringLiteral("NONE"));
    WhenDialogOpens([](TForm_PortSettings& dialog) {
        dialog.ui->ComboBoxBaudRate->setCurrentText("38400");
        dialog.ui->BitBtn_OK->click();
    });
    window.ui->Settings1->trigger();

    QCOMPARE(window.PortSession().Comm().Baudrate(), br38400);
    QCOMPARE(window.ui->Label_PortSettings->text(), QStringLiteral("38400"));
    QCOMPARE(window.PortSetup[0].BaudRate, 38400);
    FFixture->CloseWindow();
    QCOMPARE(FFixture->StoredValue("COM", "BaudRate0"), std::string("38400"));
}

void TestPortSettingsDialog::confirmedTwiceTheKeysAreWrittenOnce() {
    OpenWindow("");
    ChooseBaudAndConfirm("19200");
    ChooseBaudAndConfirm("38400");
    FFixture->CloseWindow();

    // Two confirmations in one run leave a single BaudRate7 key, and the later choice, 38400, is
    // the value stored.
    QCOMPARE(FFixture->ReadSettings().count("BaudRate7="), 1);
    QCOMPARE(FFixture->StoredValue("COM", "BaudRate7"), std::string("38400"));
}

// The PORTS entry names the adapter by its by-id link, as the README advises; the name is shown
// as it is, also in the tool tip.
void TestPortSettingsDialog::showsTheAdaptersByIdName() {
    // The ampersand checks that the name is shown literally and is not read as markup or a
    // mnemonic.
    const QString name = "usb-Lab&Co_FT232R_USB_UART_A10K7QZB-if00-port0";
    QTemporaryDir byId;
    // The device file is linked into a temporary by-id folder, and the port table is pointed at
    // that folder.
    QVERIFY(QFile::link(FFixture->DeviceFile("ttyUSB3"), byId.filePath(name)));
    ComPortTable::Global().SetByIdFolder(byId.path());
    FFixture->WriteSettings("[PORTS]\nCOM7=" + QFile::encodeName(byId.filePath(name)) +
                            "\n[PORT]\nPort=7\n");
    TForm_Quorlink& window = FFixture->OpenWindow();
    QString shown;
    QString toolTip;
    bool visible = false;
    bool fits = false;
    WhenDialogOpens([&](TForm_PortSettings& dialog) {
        const QLabel* label = dialog.ui->Label_PortDescription;
        // Zero-width spaces are dropped before the comparison, so the label may hold them as break
        // points without failing the test.
        shown = label->text().remove(QChar(0x200B));
        toolTip = ShownToolTip(label);
        visible = label->isVisible();
        // The label fits when it lies inside the dialog and is at least as tall as its wrapped
        // text needs at its width.
        fits = dialog.rect().contains(label->geometry()) &&
               label->height() >= label->heightForWidth(label->width());
        dialog.ui->BitBtn_Cancel->click();
    });
    window.ui->AdvGlowButton_ComTestLineSetup->click();
    // The default by-id folder is restored before any QCOMPARE, because a failing compare returns
    // from the test early.
    ComPortTable::Global().SetByIdFolder("/dev/serial/by-id");
    QCOMPARE(shown, name);
    QCOMPARE(toolTip, name);
    QVERIFY(visible);
    QVERIFY(fits);
    const QComboBox* list = window.ui->ComboBox_ComTest;
    // The port list's tool tip joins the link path and the adapter name with " - ".
    QCOMPARE(
        ShownText(list->itemData(list->currentIndex(), Qt::ToolTipRole).toString(), Qt::AutoText),
        byId.filePath(name) + " - " + name);
}

// QTEST_MAIN builds a full QApplication, which the window and the dialog need.
QTEST_MAIN(TestPortSettingsDialog)
#include "tst_port_settings_dialog.moc"
